#include "platform/net/UploadTask.h"

namespace platform {

UploadTask::UploadTask(std::string bucket, std::string key)
    : m_bucket(std::move(bucket)), m_key(std::move(key)) {}

bool UploadTask::isCompleted() const {
    std::lock_guard lock(m_mutex);
    return m_isCompleted;
}

std::optional<TransferError> UploadTask::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

void UploadTask::continueWith(Continuation continuation) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_isCompleted) {
            m_continuations.push_back(std::move(continuation));
            return;
        }
    }
    continuation(shared_from_this());
}

bool UploadTask::waitUntilCompleted(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_completed.wait_for(lock, timeout, [this] { return m_hasRunContinuations; });
}

void UploadTask::finish(std::optional<TransferError> error) {
    std::vector<Continuation> continuations;
    {
        std::lock_guard lock(m_mutex);
        if (m_isCompleted) return;
        m_isCompleted = true;
        m_error = std::move(error);
        continuations.swap(m_continuations);
    }
    auto self = shared_from_this();
    for (auto& continuation : continuations) continuation(self);
    {
        std::lock_guard lock(m_mutex);
        m_hasRunContinuations = true;
    }
    m_completed.notify_all();
}

}  // namespace platform
