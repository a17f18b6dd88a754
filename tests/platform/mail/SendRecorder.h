#pragma once
// Starts a send operation and records its completion: how often it ran, on
// which thread, with which error, and what the connection logger was given.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/mail/SmtpSendOperation.h"
#include "platform/mail/SmtpSession.h"

namespace mailtest {

struct LogEntry {
    std::uint64_t connectionID = 0;
    platform::mail::ConnectionLogType type{};
    std::optional<std::string> data;
    std::thread::id thread;
    bool isAfterCompletion = false;
};

struct SendRecord {
    std::atomic<int> completions{0};
    std::optional<platform::mail::MailError> error;
    std::thread::id completionThread;
    std::atomic<bool> isCompleted{false};

    mutable std::mutex mutex;
    std::vector<LogEntry> log;

    std::vector<LogEntry> logEntries() const {
        std::lock_guard lock(mutex);
        return log;
    }
};

// A logger that records into the record; set it before starting.
inline platform::mail::ConnectionLogger recordingLogger(const std::shared_ptr<SendRecord>& record) {
    return [record](std::uint64_t connectionID, platform::mail::ConnectionLogType type,
                    std::optional<std::string_view> data) {
        std::lock_guard lock(record->mutex);
        record->log.push_back({connectionID, type,
                               data ? std::optional<std::string>(std::string(*data)) : std::nullopt,
                               std::this_thread::get_id(), record->isCompleted.load()});
    };
}

inline std::shared_ptr<SendRecord> startRecorded(
    const std::shared_ptr<platform::mail::SmtpSendOperation>& operation,
    std::shared_ptr<SendRecord> record = std::make_shared<SendRecord>()) {
    operation->start([record](const std::optional<platform::mail::MailError>& error) {
        if (record->completions++ == 0) {
            record->error = error;
            record->completionThread = std::this_thread::get_id();
        }
        record->isCompleted = true;
    });
    return record;
}

// Runs the main loop until the completion has run (bounded), then once more
// through everything posted so far, so that a second completion would show.
inline bool waitForCompletion(const SendRecord& record, double timeoutSeconds = 60) {
    auto& loop = platform::RunLoop::main();
    if (!loop.runUntil([&] { return record.isCompleted.load(); }, timeoutSeconds)) return false;
    bool isDrained = false;
    loop.dispatch([&] { isDrained = true; });
    return loop.runUntil([&] { return isDrained; }, timeoutSeconds);
}

}  // namespace mailtest
