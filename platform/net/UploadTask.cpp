/*
 * Holds one upload's outcome behind a mutex. finish records the error once and runs the
 * continuations queued by continueWith outside the lock. Only then does it wake
 * waitUntilCompleted.
 */
#include "platform/net/UploadTask.h"

namespace platform {

UploadTask::UploadTask(std::string bucket, std::string key)
    : bucket_(std::move(bucket)), key_(std::move(key)) {}

bool UploadTask::isCompleted() const {
    std::lock_guard lock(mutex_);
    return isCompleted_;
}

std::optional<TransferError> UploadTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void UploadTask::continueWith(Continuation continuation) {
    {
        std::lock_guard lock(mutex_);
        if (!isCompleted_) {
            continuations_.push_back(std::move(continuation));
            return;
        }
    }
    // Already finished: the continuation runs at once on this thread, outside the lock.
    continuation(shared_from_this());
}

bool UploadTask::waitUntilCompleted(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Waits on hasRunContinuations_ rather than isCompleted_, so true means the queued handlers
    // have returned; false on timeout.
    return completed_.wait_for(lock, timeout, [this] { return hasRunContinuations_; });
}

void UploadTask::finish(std::optional<TransferError> error) {
    std::vector<Continuation> continuations;
    {
        std::lock_guard lock(mutex_);
        // A second finish is ignored, so the first error stands and each queued continuation runs
        // once.
        if (isCompleted_) return;
        isCompleted_ = true;
        error_ = std::move(error);
        // The swap empties the queue under the lock. The continuations then run without it, so
        // they can call the locking accessors without deadlocking.
        continuations.swap(continuations_);
    }
    auto self = shared_from_this();
    for (auto& continuation : continuations) continuation(self);
    {
        std::lock_guard lock(mutex_);
        hasRunContinuations_ = true;
    }
    completed_.notify_all();
}

}  // namespace platform
