/*
 * Each upload gets one shared UploadRecord that both callbacks capture by shared_ptr, so the
 * record lives as long as the test or the utility still holds either callback. recordUpload passes
 * the completion handler to a caller-supplied start function and only then attaches the
 * continuation to the task that start returned. startUpload and startDataUpload differ only in
 * which utility call they make. The remaining helpers give tests file bodies, byte bodies and
 * labels, and waitFor bounds the wait for an outcome.
 */
#pragma once
// Uploads through a transfer utility and waits (bounded) for the outcome,
// counting how often the completion handler and the continuation ran.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/TransferUtility.h"

namespace testsupport {

// The two counters are atomic because the callbacks raise them on transfer threads while the test
// thread reads them; the other fields are written only by the first call of their callback.
struct UploadRecord {
    std::atomic<int> completions{0};
    std::atomic<int> continuations{0};
    std::optional<platform::TransferError> error;
    std::thread::id completionThread;
    std::thread::id continuationThread;
    std::shared_ptr<platform::UploadTask> task;
    // Lets a test compare the task handed to the completion handler with the task that start
    // returned.
    std::shared_ptr<platform::UploadTask> taskSeenByCompletion;
    // Holds the last outcome that waitFor returned.
    bool isFinished = false;
};

// Starts an upload through `start`, which passes on the completion handler.
template <typename Start>
std::shared_ptr<UploadRecord> recordUpload(Start start) {
    auto record = std::make_shared<UploadRecord>();
    record->task = start([record](const auto& task, const auto& error) {
        // Post-increment means only the first call stores the error, thread and task; a repeated
        // report only raises the count, so a test sees completions of 2 or more.
        if (record->completions++ == 0) {
            record->error = error;
            record->completionThread = std::this_thread::get_id();
            record->taskSeenByCompletion = task;
        }
    });
    // The continuation is registered only after start has returned the task, that is, after the
    // upload has already been handed to the utility.
    record->task->continueWith([record](const auto&) {
        if (record->continuations++ == 0) record->continuationThread = std::this_thread::get_id();
    });
    return record;
}

inline std::shared_ptr<UploadRecord> startUpload(
    platform::TransferUtility& utility, const std::filesystem::path& file,
    const std::string& bucket, const std::string& key, const std::string& contentType,
    const platform::UploadExpression& expression = {}) {
    // The lambda captures the arguments by reference; recordUpload calls it before returning,
    // while they are still in scope.
    return recordUpload([&](auto completion) {
        return utility.uploadFile(file, bucket, key, contentType, expression,
                                  std::move(completion));
    });
}

inline std::shared_ptr<UploadRecord> startDataUpload(
    platform::TransferUtility& utility, const std::string& content, const std::string& bucket,
    const std::string& key, const std::string& contentType,
    const platform::UploadExpression& expression = {}) {
    return recordUpload([&](auto completion) {
        // The string's chars are copied byte for byte into the vector the utility takes, so "x"
        // becomes the one byte 0x78.
        return utility.uploadData(std::vector<std::uint8_t>(content.begin(), content.end()), bucket,
                                  key, contentType, expression, std::move(completion));
    });
}

// How a test hands an upload its bytes: as a file it writes first, or in memory.
enum class BodySource { file, memory };

inline const char* nameOf(BodySource source) {
    return source == BodySource::file ? "file" : "memory";
}

// True when the upload ended (completion and continuation ran) within the bound.
inline bool waitFor(UploadRecord& record, std::chrono::seconds bound = std::chrono::seconds(60)) {
    // The bounded wait's result is also kept in the record.
    record.isFinished = record.task->waitUntilCompleted(bound);
    return record.isFinished;
}

inline std::filesystem::path writeFile(const std::filesystem::path& path,
                                       const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream writes and closes at the end of this statement, so the file is complete
    // when the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // The seed is mixed once, then each linear congruential step, wrapping in 32 bits, gives one
    // byte from the top 8 bits of the state; the same size and seed always produce the same bytes.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

}  // namespace testsupport
