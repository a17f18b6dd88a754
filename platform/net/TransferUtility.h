#pragma once
// The upload client: uploads a file, or bytes held in memory, as an object and
// reports the outcome exactly once, through the completion handler and then
// the returned task.
// Transfers run on the utility's own worker threads, never the caller's.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/ObjectStorageConfiguration.h"
#include "platform/net/TransferError.h"
#include "platform/net/UploadTask.h"

namespace platform {

// Options of one upload. A default-made one asks for nothing extra.
struct UploadExpression {
    // Bytes sent so far and the body's size; called on the worker thread.
    std::function<void(std::uint64_t sent, std::uint64_t total)> progress;
};

class TransferEngine;
struct PutObjectRequest;

class TransferUtility {
public:
    // The configuration that defaultTransferUtility() uses; the application
    // sets it once at launch. Setting it again makes a new default utility; the
    // previous one goes (see the destructor) once no caller holds it.
    static void setDefaultConfiguration(ObjectStorageConfiguration configuration);
    // Null until a default configuration has been set.
    static std::shared_ptr<TransferUtility> defaultTransferUtility();

    explicit TransferUtility(ObjectStorageConfiguration configuration,
                             std::size_t maximumConcurrentTransfers = 4);
    // Transfers still queued or running end with a cancelled error; their
    // completion handlers run before the destructor returns.
    ~TransferUtility();
    TransferUtility(const TransferUtility&) = delete;
    TransferUtility& operator=(const TransferUtility&) = delete;

    using UploadCompletion = std::function<void(const std::shared_ptr<UploadTask>& task,
                                                const std::optional<TransferError>& error)>;

    // Called on a worker thread once the transfer has ended: no error on success.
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
    std::shared_ptr<UploadTask> upload(PutObjectRequest request, UploadCompletion completion);

    std::shared_ptr<TransferEngine> m_engine;
};

}  // namespace platform
