#pragma once
// Counts how often a file is replaced by a rename into its folder (the last
// step of an atomic write), as the kernel reports it through inotify. Events
// queue as the renames happen, so a count taken afterwards needs no waiting.
// The kernel merges an event with an identical one queued just before it, so
// the watch also takes creations (of each write's temporary file), which come
// between two replacements and keep them apart.

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace bwtest {

class FileReplacements {
public:
    // The folder must exist.
    explicit FileReplacements(const std::filesystem::path& file)
        : name_(file.filename().string()), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 ||
            inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO | IN_CREATE) < 0)
            throw std::runtime_error("cannot watch " + file.parent_path().string());
    }
    ~FileReplacements() { ::close(fd_); }
    FileReplacements(const FileReplacements&) = delete;
    FileReplacements& operator=(const FileReplacements&) = delete;

    // Replacements since the watch began.
    int count() {
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            ssize_t length = ::read(fd_, buffer, sizeof buffer);
            if (length <= 0) break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 && name_ == event->name) ++count_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count_;
    }

private:
    std::string name_;
    int fd_;
    int count_ = 0;
};

}  // namespace bwtest
