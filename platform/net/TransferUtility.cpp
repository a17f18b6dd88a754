#include "platform/net/TransferUtility.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/FolderStoreBackend.h"
#include "platform/net/S3CurlBackend.h"

namespace platform {

namespace {

void redact(std::string& text, const std::string& secret) {
    if (secret.empty()) return;
    for (auto found = text.find(secret); found != std::string::npos;
         found = text.find(secret, found))
        text.replace(found, secret.size(), "********");
}

}  // namespace

// The queue and the worker threads. Workers hold the engine too, so that a
// completion handler dropping the last utility never pulls it from under them.
class TransferEngine : public std::enable_shared_from_this<TransferEngine> {
public:
    TransferEngine(ObjectStorageConfiguration configuration, std::size_t maximumWorkers)
        : m_secret(configuration.credentials.secretAccessKey),
          m_maximumWorkers(std::max<std::size_t>(1, maximumWorkers)) {
        if (configuration.endpoint.empty())
            m_backend = std::make_unique<FolderStoreBackend>(configuration.folderStoreRoot);
        else
            m_backend = std::make_unique<S3CurlBackend>(std::move(configuration));
    }

    struct Transfer {
        PutObjectRequest request;
        std::shared_ptr<UploadTask> task;
        TransferUtility::UploadCompletion completion;
    };

    void enqueue(Transfer transfer) {
        std::unique_lock lock(m_mutex);
        if (m_isStopping) {
            lock.unlock();
            finish(transfer, cancelledError(transfer.request));
            return;
        }
        m_queue.push_back(std::move(transfer));
        if (m_idleWorkers == 0 && m_workers.size() < m_maximumWorkers) {
            auto self = shared_from_this();
            m_workers.emplace_back([self] { self->work(); });
        }
        lock.unlock();
        m_wakeUp.notify_one();
    }

    void stop() {
        std::deque<Transfer> queued;
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(m_mutex);
            m_isStopping = true;
            m_cancelled = true;
            queued.swap(m_queue);
            workers.swap(m_workers);
        }
        m_wakeUp.notify_all();
        for (auto& transfer : queued) finish(transfer, cancelledError(transfer.request));
        for (auto& worker : workers) {
            // A completion handler that lets go of the utility runs on a worker.
            if (worker.get_id() == std::this_thread::get_id())
                worker.detach();
            else
                worker.join();
        }
    }

private:
    void work() {
        while (true) {
            std::unique_lock lock(m_mutex);
            ++m_idleWorkers;
            m_wakeUp.wait(lock, [this] { return m_isStopping || !m_queue.empty(); });
            --m_idleWorkers;
            if (m_queue.empty()) return;
            Transfer transfer = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();

            transfer.request.cancelled = &m_cancelled;
            finish(transfer, m_backend->putObject(transfer.request));
        }
    }

    TransferError cancelledError(const PutObjectRequest& request) const {
        return TransferError{TransferError::Kind::cancelled,
                             0,
                             {},
                             describeUpload(request) + ": the transfer was cancelled",
                             {{"Bucket", request.bucket},
                              {"Key", request.key},
                              {"reason", "the transfer was cancelled"}}};
    }

    void finish(Transfer& transfer, std::optional<TransferError> error) {
        if (error) {
            // The backends never put the secret in a text; this makes sure of it.
            redact(error->description, m_secret);
            for (auto& [key, value] : error->userInfo) redact(value, m_secret);
        }
        if (transfer.completion) transfer.completion(transfer.task, error);
        transfer.task->finish(std::move(error));
    }

    std::unique_ptr<ObjectStoreBackend> m_backend;
    const std::string m_secret;
    const std::size_t m_maximumWorkers;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::deque<Transfer> m_queue;
    std::vector<std::thread> m_workers;
    std::size_t m_idleWorkers = 0;
    bool m_isStopping = false;
};

namespace {

struct DefaultUtility {
    std::mutex mutex;
    std::shared_ptr<TransferUtility> utility;
};

// First reached after the first utility has started curl (and with it
// OpenSSL), so at exit it goes before their clean-up and before anything the
// application made earlier, such as its main queue: cancelled transfers can
// still finish and call their completion handlers.
DefaultUtility& defaultUtility() {
    static DefaultUtility holder;
    return holder;
}

void startCurl() {
    // Must run before any thread uses curl.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

void TransferUtility::setDefaultConfiguration(ObjectStorageConfiguration configuration) {
    auto utility = std::make_shared<TransferUtility>(std::move(configuration));
    auto& holder = defaultUtility();
    std::shared_ptr<TransferUtility> previous;
    {
        std::lock_guard lock(holder.mutex);
        previous = std::exchange(holder.utility, std::move(utility));
    }
}

std::shared_ptr<TransferUtility> TransferUtility::defaultTransferUtility() {
    auto& holder = defaultUtility();
    std::lock_guard lock(holder.mutex);
    return holder.utility;
}

TransferUtility::TransferUtility(ObjectStorageConfiguration configuration,
                                 std::size_t maximumConcurrentTransfers) {
    startCurl();
    m_engine =
        std::make_shared<TransferEngine>(std::move(configuration), maximumConcurrentTransfers);
}

TransferUtility::~TransferUtility() { m_engine->stop(); }

std::shared_ptr<UploadTask> TransferUtility::uploadFile(const std::filesystem::path& fileUrl,
                                                        const std::string& bucket,
                                                        const std::string& key,
                                                        const std::string& contentType,
                                                        const UploadExpression& expression,
                                                        UploadCompletion completion) {
    return upload({fileUrl, bucket, key, contentType, expression.progress, nullptr},
                  std::move(completion));
}

std::shared_ptr<UploadTask> TransferUtility::uploadData(std::vector<std::uint8_t> data,
                                                        const std::string& bucket,
                                                        const std::string& key,
                                                        const std::string& contentType,
                                                        const UploadExpression& expression,
                                                        UploadCompletion completion) {
    return upload({std::move(data), bucket, key, contentType, expression.progress, nullptr},
                  std::move(completion));
}

std::shared_ptr<UploadTask> TransferUtility::upload(PutObjectRequest request,
                                                    UploadCompletion completion) {
    auto task = std::make_shared<UploadTask>(request.bucket, request.key);
    m_engine->enqueue({std::move(request), task, std::move(completion)});
    return task;
}

}  // namespace platform
