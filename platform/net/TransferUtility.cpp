/*
 * Runs each upload as a job on a worker pool. upload packs the request, a new task and the
 * completion into a Transfer that the job holds together with Shared, so both live as long as the
 * job. runTransfer either reports cancellation at once or hands the request to the backend, with
 * the pool's stopping flag as its cancellation signal. Any error has the secrets masked in its
 * description and every userInfo value. The completion handler then runs, and then the task
 * finishes with the error.
 */
#include "platform/net/TransferUtility.h"

#include <utility>

#include "platform/curl/CurlError.h"
#include "platform/curl/CurlGlobal.h"
#include "platform/curl/WorkerPool.h"
#include "platform/net/FolderStoreBackend.h"
#include "platform/net/S3CurlBackend.h"

namespace platform {

struct TransferUtility::Shared {
    std::shared_ptr<ObjectStoreBackend> backend;
    // The backends never put the secret in a text; this makes sure of it.
    std::vector<std::string> secrets;
};

struct TransferUtility::Transfer {
    PutObjectRequest request;
    std::shared_ptr<UploadTask> task;
    UploadCompletion completion;
};

namespace {

// The configuration is taken by value because it is moved into S3CurlBackend.
std::shared_ptr<ObjectStoreBackend> makeBackend(ObjectStorageConfiguration configuration) {
    if (configuration.endpoint.empty())
        return std::make_shared<FolderStoreBackend>(configuration.folderStoreRoot);
    // Before any transfer thread exists; a failure shows in each transfer's error.
    (void)curl::startCurl();
    return std::make_shared<S3CurlBackend>(std::move(configuration));
}

}  // namespace

// makeBackend gets a copy, so the secret key is still in configuration when the secrets list is
// built from it.
TransferUtility::TransferUtility(ObjectStorageConfiguration configuration,
                                 std::size_t maximumConcurrentTransfers)
    : TransferUtility(makeBackend(configuration), {configuration.credentials.secretAccessKey},
                      maximumConcurrentTransfers) {}

// A backend of the caller's comes with no secrets, so nothing in its errors is masked.
TransferUtility::TransferUtility(std::shared_ptr<ObjectStoreBackend> backend,
                                 std::size_t maximumConcurrentTransfers)
    : TransferUtility(std::move(backend), {}, maximumConcurrentTransfers) {}

TransferUtility::TransferUtility(std::shared_ptr<ObjectStoreBackend> backend,
                                 std::vector<std::string> secrets,
                                 std::size_t maximumConcurrentTransfers)
    : shared_(std::make_shared<Shared>(Shared{std::move(backend), std::move(secrets)})),
      pool_(std::make_unique<curl::WorkerPool>(maximumConcurrentTransfers)) {}

TransferUtility::~TransferUtility() { stop(); }

void TransferUtility::stop() { pool_->stop(); }

std::shared_ptr<UploadTask> TransferUtility::uploadFile(const std::filesystem::path& fileUrl,
                                                        const std::string& bucket,
                                                        const std::string& key,
                                                        const std::string& contentType,
                                                        const UploadExpression& expression,
                                                        UploadCompletion completion) {
    // cancelled stays null here; runTransfer points it at the pool's stopping flag just before the
    // backend call.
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
    auto transfer =
        std::make_shared<Transfer>(Transfer{std::move(request), task, std::move(completion)});
    // The job captures its own shared_ptr copies, so the backend and the transfer outlive a
    // utility destroyed while jobs still run.
    pool_->submit([shared = shared_, transfer](const std::atomic<bool>& stopping) {
        runTransfer(*shared, *transfer, stopping);
    });
    return task;
}

void TransferUtility::runTransfer(const Shared& shared, Transfer& transfer,
                                  const std::atomic<bool>& stopping) {
    std::optional<TransferError> error;
    // A job that starts after stopping is set never reaches the backend.
    if (stopping) {
        error = cancelledError(transfer.request);
    } else {
        // The flag belongs to the pool; the backend reads it through isCancelled.
        transfer.request.cancelled = &stopping;
        if (auto put = shared.backend->putObject(transfer.request); !put) error = put.error();
    }
    if (error) {
        curl::maskSecrets(error->description, shared.secrets);
        for (auto& [key, value] : error->userInfo) curl::maskSecrets(value, shared.secrets);
    }
    // The handler gets the error by reference before it is moved into finish, so the handler still
    // sees the full value.
    if (transfer.completion) transfer.completion(transfer.task, error);
    transfer.task->finish(std::move(error));
}

}  // namespace platform
