#pragma once
// Persistent key-value settings of the application: texts, integers, floats
// and booleans in one JSON file. All objects for one file share one store.
//
// A change is seen by every reader at once and reaches the file with the other
// changes of the same turn of the main run loop: one atomic write (temporary
// file, fsync, rename) per turn, or at once through synchronize(). A store that
// ends writes what is pending. Changes may come from any thread.
//
// A file that exists but cannot be read, or is damaged and cannot be set
// aside, is never written over: its values live in memory for the run, and a
// console line says so.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Export.h"
#include "platform/core/Result.h"

namespace platform {

class UserDefaultsStore;

class BW_EXPORT UserDefaults {
public:
    // The file's values; an empty path keeps them in memory only. The standard
    // defaults that the application and the device library share belong to
    // the process's context (platform/context).
    explicit UserDefaults(const std::string& path);

    std::optional<std::string> string(const std::string& key) const;
    // Numbers convert between kinds; absent or non-numeric values read as 0.
    long long integer(const std::string& key) const;
    float floatValue(const std::string& key) const;
    double doubleValue(const std::string& key) const;
    bool boolValue(const std::string& key) const;
    bool contains(const std::string& key) const;

    void set(const std::string& key, const std::string& value);
    void set(const std::string& key, const char* value) { set(key, std::string(value)); }
    void setInteger(const std::string& key, long long value);
    void setFloat(const std::string& key, float value);
    void setDouble(const std::string& key, double value);
    void setBool(const std::string& key, bool value);
    void remove(const std::string& key);

    // Writes pending changes now, on the calling thread. Fails when the file
    // cannot be written, or is left alone because it could not be read.
    Result<void> synchronize();
    // Sets the texts and writes them now, on the calling thread: for a save that a person
    // is told about. When the file cannot be written the texts are back as they were and
    // the error says why; other changes stay pending.
    Result<void> setAndSynchronize(const std::vector<std::pair<std::string, std::string>>& texts);

    const std::string& path() const;

private:
    std::shared_ptr<UserDefaultsStore> store_;
};

}  // namespace platform
