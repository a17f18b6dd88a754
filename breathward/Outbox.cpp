/*
 * Keeps each test's upload files on disk in a folder of its own and sends them, one at a time,
 * through the Send function given to make. add and addPhoto write the files. sendPending queues
 * every entry that its caller does not hold and that has not been refused in this run, and
 * sendNext takes the first queued entry's first remaining object, reads its key and starts the
 * upload. The completion comes back through sent, which on success deletes the object's files
 * through confirm and moves on, and on failure either stops the queue or refuses the entry. held_,
 * refused_, queue_ and isSending_ are the state these calls share.
 */
#include "breathward/Outbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/Console.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/net/S3CurlBackend.h"

namespace breathward {

using platform::FileManager;

namespace {

// The size limit passed when a key file is read.
constexpr std::size_t kLongestKey = 4096;

// Without this the new folder's name may not survive a power cut.
void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is not synced, and fsync's result is not checked.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

platform::FileResult<> makeOwnerOnlyFolder(const std::filesystem::path& folder) {
    if (auto made = FileManager::createDirectory(folder); !made) return made;
    // chmod runs after createDirectory, so the folder ends up 0700 whatever the process umask
    // allowed.
    if (::chmod(folder.c_str(), 0700) != 0)
        return platform::FileError{errno, "could not restrict \"" + folder.string() +
                                              "\" to its owner: " + std::strerror(errno)};
    return {};
}

// An employee identifier as a part of a folder name: escaped as in an object key, "/"
// too, and well below a name's longest.
std::string nameSafe(const std::string& text) {
    std::string safe;
    // The text is cut to 60 bytes before encoding. Any "/" that encodeKey leaves is then escaped
    // as "%2F", so an identifier cannot add a folder level.
    for (char c : platform::s3::encodeKey(std::string_view(text).substr(0, 60)))
        safe += c == '/' ? std::string("%2F") : std::string(1, c);
    return safe;
}

// Whether sending the object again cannot help before something changes by hand: the
// storage refused it, the request cannot be made, or its own file cannot be read. Anything
// else (no connection, a server error, a cancelled transfer) may pass later.
bool isRefusal(const platform::TransferError& error, const std::filesystem::path& file) {
    using Kind = platform::TransferError::Kind;
    switch (error.kind) {
        case Kind::invalidRequest:
            return true;
        case Kind::server:
            // Client errors refuse, except 408 and 429, which may pass on a retry. So 403 refuses,
            // while 429 and 503 wait.
            return error.httpStatus >= 400 && error.httpStatus < 500 && error.httpStatus != 408 &&
                   error.httpStatus != 429;
        case Kind::file: {
            // A file error refuses only when it names this very file. An error about any other
            // path is treated as one that may pass later.
            auto path = error.userInfo.find("FilePath");
            return path != error.userInfo.end() && path->second == file.string();
        }
        case Kind::transport:
        case Kind::cancelled:
            return false;
    }
    // Reached only for a kind that no case above names.
    return false;
}

}  // namespace

std::shared_ptr<Outbox> Outbox::make(std::filesystem::path folder, Send send) {
    return std::shared_ptr<Outbox>(new Outbox(std::move(folder), std::move(send)));
}

std::vector<std::string> Outbox::entries() const {
    std::vector<std::string> names;
    auto listed = FileManager::contentsOfDirectory(folder_);
    // A folder that cannot be listed gives no entries. Names starting with "." and anything that
    // is not a directory are skipped.
    if (!listed) return names;
    for (const auto& name : listed.value()) {
        bool isDirectory = false;
        if (name.front() != '.' && FileManager::fileExists(folder_ / name, &isDirectory) &&
            isDirectory)
            names.push_back(name);
    }
    return names;
}

std::filesystem::path Outbox::file(const std::string& entry, Object object) const {
    return folder_ / entry / (object == Object::record ? "record.csv" : "photo.jpg");
}

std::filesystem::path Outbox::keyFile(const std::string& entry, Object object) const {
    return folder_ / entry / (object == Object::record ? "record.key" : "photo.key");
}

const char* Outbox::contentType(Object object) {
    return object == Object::record ? "text/csv" : "image/jpeg";
}

std::string Outbox::newEntryName(platform::Date moment, const std::string& employeeId) const {
    auto formatter = platform::DateFormatter::create("yyyyMMdd_HHmmss.SSS", "UTC");
    // The UTC time to the millisecond comes first, so names sort by moment. On a clash "-2", "-3"
    // and so on are appended until a name is free, so "N" is followed by "N-2".
    std::string name = (formatter ? formatter->string(moment) : "") + "_" + nameSafe(employeeId);
    std::string unique = name;
    for (int n = 2; FileManager::fileExists(folder_ / unique); ++n)
        unique = name + "-" + std::to_string(n);
    return unique;
}

bool Outbox::add(const std::string& entry, const std::string& recordKey, std::string_view record,
                 const std::string& photoKey) {
    // The entry is held before any file is written, so sendPending leaves it to the caller until
    // release, even if writing fails below.
    held_.insert(entry);
    auto kept = [&]() -> platform::FileResult<> {
        if (auto made = makeOwnerOnlyFolder(folder_); !made) return made;
        if (auto made = makeOwnerOnlyFolder(folder_ / entry); !made) return made;
        // This makes the new entry's name durable before its files are written into it.
        syncFolder(folder_);
        // Both keys go before the record, and addPhoto writes the photo later, so each data file
        // appears only after its key.
        for (auto [path, text] :
             {std::pair{keyFile(entry, Object::record), std::string_view(recordKey)},
              std::pair{keyFile(entry, Object::photo), std::string_view(photoKey)},
              std::pair{file(entry, Object::record), record}}) {
            if (auto written = FileManager::writeAtomically(path, text, 0600); !written)
                return written;
        }
        return {};
    }();
    // Files already written stay on disk, and the entry stays held until release.
    if (!kept) report("could not keep \"" + recordKey + "\": " + kept.error().description);
    return bool(kept);
}

bool Outbox::addPhoto(const std::string& entry, std::span<const std::uint8_t> jpeg) {
    // Only the data is written here, because add wrote the photo's key. The photo becomes sendable
    // once this write lands.
    auto kept = FileManager::writeAtomically(file(entry, Object::photo), jpeg, 0600);
    if (!kept) report("could not keep the photo of " + entry + ": " + kept.error().description);
    return bool(kept);
}

bool Outbox::holds(const std::string& entry, Object object) const {
    return FileManager::fileExists(file(entry, object));
}

void Outbox::confirm(const std::string& entry, Object object) {
    // The data first: a key without its data is an object already sent.
    ::unlink(file(entry, object).c_str());
    ::unlink(keyFile(entry, object).c_str());
    // After the unlinks, the folder goes if the entry is not held and holds neither object.
    removeIfSent(entry);
}

void Outbox::release(const std::string& entry) {
    held_.erase(entry);
    removeIfSent(entry);
}

void Outbox::removeIfSent(const std::string& entry) {
    if (held_.contains(entry) || holds(entry, Object::record) || holds(entry, Object::photo))
        return;
    // removeItem's result is ignored. A folder that stays is tried again by the next confirm,
    // release or pass of sendNext over the entry.
    if (FileManager::fileExists(folder_ / entry)) (void)FileManager::removeItem(folder_ / entry);
}

void Outbox::sendPending() {
    for (const auto& entry : entries()) {
        // queue_ is a set, so an entry already queued is not added twice, and entries are taken in
        // name order.
        if (!held_.contains(entry) && !refused_.contains(entry)) queue_.insert(entry);
    }
    // While an upload runs, the newly queued entries wait, and the running chain picks them up
    // from sent().
    if (!isSending_) sendNext();
}

void Outbox::sendNext() {
    while (!queue_.empty()) {
        const std::string entry = *queue_.begin();
        std::optional<Object> next;
        // An entry held or refused since it was queued has no object chosen and is dropped just
        // below.
        if (!held_.contains(entry) && !refused_.contains(entry)) {
            for (Object object : {Object::record, Object::photo}) {
                if (holds(entry, object)) {
                    next = object;
                    break;
                }
            }
        }
        // With nothing to send, the entry leaves the queue and its folder goes if it is empty of
        // objects.
        if (!next) {
            queue_.erase(entry);
            removeIfSent(entry);
            continue;
        }
        auto key = FileManager::contentsOfRegularFile(keyFile(entry, *next), kLongestKey);
        // An unreadable or empty key cannot become sendable by retrying, so the whole entry is
        // refused for this run.
        if (!key || key->empty()) {
            report("\"" + file(entry, *next).string() +
                   "\" cannot be sent: " + (key ? "its key is empty" : key.error().description));
            refused_.insert(entry);
            queue_.erase(entry);
            continue;
        }
        isSending_ = true;
        std::string keyText(platform::asText(*key));
        // Held weakly, so a completion that arrives after the outbox is gone does nothing.
        std::weak_ptr<Outbox> weakSelf = weak_from_this();
        send_(file(entry, *next), keyText, contentType(*next),
              [weakSelf, entry, object = *next,
               keyText](const std::optional<platform::TransferError>& error) {
                  if (auto self = weakSelf.lock()) self->sent(entry, object, keyText, error);
              });
        // Only one transfer runs at a time, and the loop resumes from sent().
        return;
    }
}

void Outbox::sent(const std::string& entry, Object object, const std::string& key,
                  const std::optional<platform::TransferError>& error) {
    // Cleared first, so that sendNext here, or a later sendPending, may start the next transfer.
    isSending_ = false;
    if (!error) {
        report("sent \"" + key + "\"");
        confirm(entry, object);
        sendNext();
        return;
    }
    report(error->description);
    if (!isRefusal(*error, file(entry, object))) {
        // The storage cannot be reached now: the rest waits for the next test or start.
        queue_.clear();
        return;
    }
    refused_.insert(entry);
    queue_.erase(entry);
    // sendNext always takes the record first, so a refused record also keeps its photo back. The
    // photo is named by its key when that can be read, else by its path.
    if (object == Object::record && holds(entry, Object::photo)) {
        auto photoKey =
            FileManager::contentsOfRegularFile(keyFile(entry, Object::photo), kLongestKey);
        report("\"" +
               (photoKey ? std::string(platform::asText(*photoKey))
                         : file(entry, Object::photo).string()) +
               "\" is kept until its record is sent");
    }
    sendNext();
}

void Outbox::report(const std::string& text) {
    platform::Console::writeLine("Outbox: " + text);
    // Each report goes both to the console and to the system log, with the same prefix.
    platform::SystemLog::write("Outbox: " + text);
}

}  // namespace breathward
