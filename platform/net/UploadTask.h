#pragma once
// One upload, as the caller holds it: finished once the transfer has ended and
// its completion handler has returned, carrying the error when it failed.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/net/TransferError.h"

namespace platform {

class BW_EXPORT UploadTask : public std::enable_shared_from_this<UploadTask> {
public:
    UploadTask(std::string bucket, std::string key);

    const std::string& bucket() const { return bucket_; }
    const std::string& key() const { return key_; }

    // Thread-safe.
    bool isCompleted() const;
    std::optional<TransferError> error() const;

    using Continuation = std::function<void(const std::shared_ptr<UploadTask>&)>;
    // Runs once the task has finished, on the transfer thread that finished
    // it (see TransferUtility); at once, on the calling thread, when it has
    // finished already.
    void continueWith(Continuation continuation);

    // For callers that must not go on before the upload ends (tests, shutdown):
    // true once the task has finished and its continuations have returned.
    bool waitUntilCompleted(std::chrono::milliseconds timeout) const;

private:
    friend class TransferUtility;
    void finish(std::optional<TransferError> error);

    std::string bucket_;
    std::string key_;
    mutable std::mutex mutex_;
    mutable std::condition_variable completed_;
    bool isCompleted_ = false;
    bool hasRunContinuations_ = false;
    std::optional<TransferError> error_;
    std::vector<Continuation> continuations_;
};

}  // namespace platform
