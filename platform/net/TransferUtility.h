#pragma once
// The upload client: uploads a file, or bytes held in memory, as an object and
// reports the outcome exactly once, through the completion handler and then
// the returned task. Its owner makes it from the storage settings and keeps it
// for as long as uploads may run; there is no process-wide utility.
//
// Threads: transfers run on the utility's own transfer threads. The
// completion handler, and the continuations that the task holds when its
// transfer ends, run on the transfer thread that ended it, never on the thread
// that calls uploadFile, uploadData, stop() or the destructor; that holds for
// transfers that stop() or the destructor cancel and for uploads made after
// stop() as well. stop() and the destructor return only once all of them have
// returned (called from a completion handler, all the others). A continuation
// added to a task that has already finished runs at once on the adding thread:
// nothing is left to wait for, and the utility may be gone by then.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/net/ObjectStorageConfiguration.h"
#include "platform/net/TransferError.h"
#include "platform/net/UploadTask.h"

namespace platform {

namespace curl {
class WorkerPool;
}
class ObjectStoreBackend;
struct PutObjectRequest;

// Options of one upload. A default-made one asks for nothing extra.
struct UploadExpression {
    // Bytes sent so far and the body's size; called on the transfer thread.
    std::function<void(std::uint64_t sent, std::uint64_t total)> progress;
};

class BW_EXPORT TransferUtility {
public:
    // S3 at the configured endpoint, or the folder store when there is none.
    explicit TransferUtility(ObjectStorageConfiguration configuration,
                             std::size_t maximumConcurrentTransfers = 4);
    // A backend of the caller's, such as a deterministic one in tests.
    explicit TransferUtility(std::shared_ptr<ObjectStoreBackend> backend,
                             std::size_t maximumConcurrentTransfers = 4);
    // stop().
    ~TransferUtility();
    TransferUtility(const TransferUtility&) = delete;
    TransferUtility& operator=(const TransferUtility&) = delete;

    // Ends every transfer: running and queued ones, and any made later, end
    // with a cancelled error.
    void stop();

    using UploadCompletion = std::function<void(const std::shared_ptr<UploadTask>& task,
                                                const std::optional<TransferError>& error)>;

    // The completion is called once the transfer has ended: no error on success.
    std::shared_ptr<UploadTask> uploadFile(const std::filesystem::path& fileUrl,
                                           const std::string& bucket, const std::string& key,
                                           const std::string& contentType,
                                           const UploadExpression& expression,
                                           UploadCompletion completion);
    // The same for bytes held in memory, which the utility keeps until the
    // transfer ends. Errors are those of uploadFile, less the ones about reading a file.
    std::shared_ptr<UploadTask> uploadData(std::vector<std::uint8_t> data,
                                           const std::string& bucket, const std::string& key,
                                           const std::string& contentType,
                                           const UploadExpression& expression,
                                           UploadCompletion completion);

private:
    struct Transfer;
    struct Shared;
    TransferUtility(std::shared_ptr<ObjectStoreBackend> backend, std::vector<std::string> secrets,
                    std::size_t maximumConcurrentTransfers);
    static void runTransfer(const Shared& shared, Transfer& transfer,
                            const std::atomic<bool>& stopping);
    std::shared_ptr<UploadTask> upload(PutObjectRequest request, UploadCompletion completion);

    // What the transfer threads share with the utility: they keep it, so that
    // a completion handler dropping the utility never pulls it from under them.
    std::shared_ptr<const Shared> shared_;
    std::unique_ptr<curl::WorkerPool> pool_;
};

}  // namespace platform
