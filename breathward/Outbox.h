#pragma once
// The tests whose record or photo the storage has not confirmed yet, kept owner-only under
// the home until it has, so that a failed upload, a stopped program or a later test loses
// nothing. One folder per test, named by its moment and employee identifier:
//
//   Outbox/20261214_053007.123_E123/   record.key  record.csv  photo.key  photo.jpg
//
// Each file is written under a temporary name, flushed and renamed; the keys come first, so
// an object is there to send once its data file is. An object's files leave once the
// storage has confirmed it, and the folder with the last of them.
//
// A test's first upload is its caller's: from add() to release() the entry is left to it.
// sendPending() sends what the other entries hold, oldest first, record before photo, one
// transfer at a time, with one console line and one system-log line per object. An entry
// the storage refuses stays and is reported once, then left alone until the next start;
// when the storage cannot be reached, the rest waits for the next call.
//
// Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/TransferError.h"

namespace breathward {

class Outbox : public std::enable_shared_from_this<Outbox> {
public:
    // In the order they are sent.
    enum class Object { record, photo };

    using Completion = std::function<void(const std::optional<platform::TransferError>&)>;
    // Starts one upload of the file under the key; the completion runs on the main thread
    // once it has ended, with no error on success.
    using Send = std::function<void(const std::filesystem::path& file, const std::string& key,
                                    const std::string& contentType, Completion completion)>;

    static std::shared_ptr<Outbox> make(std::filesystem::path folder, Send send);

    const std::filesystem::path& folder() const { return folder_; }
    // The entries, oldest first.
    std::vector<std::string> entries() const;
    std::filesystem::path file(const std::string& entry, Object object) const;
    static const char* contentType(Object object);

    // A name for the entry of a test that no entry has yet.
    std::string newEntryName(platform::Date moment, const std::string& employeeId) const;
    // Makes the entry with both keys and the record; it is left to its caller until release().
    // False, once reported, when the entry could not be written whole.
    bool add(const std::string& entry, const std::string& recordKey, std::string_view record,
             const std::string& photoKey);
    bool addPhoto(const std::string& entry, std::span<const std::uint8_t> jpeg);
    // The storage has the object.
    void confirm(const std::string& entry, Object object);
    // The caller's attempt is over: what it did not send waits for sendPending().
    void release(const std::string& entry);

    void sendPending();

private:
    Outbox(std::filesystem::path folder, Send send)
        : folder_(std::move(folder)), send_(std::move(send)) {}

    bool holds(const std::string& entry, Object object) const;
    std::filesystem::path keyFile(const std::string& entry, Object object) const;
    void removeIfSent(const std::string& entry);
    void sendNext();
    void sent(const std::string& entry, Object object, const std::string& key,
              const std::optional<platform::TransferError>& error);
    static void report(const std::string& text);

    std::filesystem::path folder_;
    Send send_;
    std::set<std::string> held_;     // entries whose first attempt runs
    std::set<std::string> refused_;  // reported in this run, left until the next start
    std::set<std::string> queue_;    // names sort oldest first
    bool isSending_ = false;
};

}  // namespace breathward
