#pragma once
// Persistent key-value settings of the application: texts, integers, floats
// and booleans in one JSON file, written atomically after every change. All
// objects for one file share one store.

#include <memory>
#include <optional>
#include <string>

namespace platform {

class UserDefaultsStore;

class UserDefaults {
public:
    // The store the application and the device library share.
    static UserDefaults& standard();
    // Where standard() keeps its file; call before its first use (the
    // application passes its home folder's Library). Also resets standard().
    static void setStandardPath(const std::string& path);
    static std::string standardPath();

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

    const std::string& path() const;

private:
    std::shared_ptr<UserDefaultsStore> store_;
};

}  // namespace platform
