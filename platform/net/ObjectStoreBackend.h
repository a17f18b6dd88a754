#pragma once
// Where an upload's bytes go: S3 over libcurl, or the folder store (tests may
// hand a utility a backend of their own). A backend serves several transfers
// at once, each on its own transfer thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/net/TransferError.h"

namespace platform {

struct PutObjectRequest {
    // The object's bytes: the file at this path, or these bytes held in memory.
    std::variant<std::filesystem::path, std::vector<std::uint8_t>> body;
    std::string bucket;
    std::string key;
    std::string contentType;
    std::function<void(std::uint64_t sent, std::uint64_t total)> progress;
    // Set (and notified) when the transfer is to end early; may be null.
    const std::atomic<bool>* cancelled = nullptr;

    bool isCancelled() const { return cancelled && cancelled->load(); }
};

class ObjectStoreBackend {
public:
    virtual ~ObjectStoreBackend() = default;
    // Called on a transfer thread; never throws.
    virtual Result<void, TransferError> putObject(const PutObjectRequest& request) = 0;
};

// The part of an error's description that names the upload.
std::string describeUpload(const PutObjectRequest& request);

// An error of the upload: its description is describeUpload's text and the
// reason; `path`, when given, is the file the reason is about.
TransferError uploadError(const PutObjectRequest& request, TransferError::Kind kind,
                          const std::string& reason, const std::filesystem::path& path = {});

// The error of a transfer that ended early because it was cancelled.
BW_EXPORT TransferError cancelledError(const PutObjectRequest& request);

// Reads a request's body from its start, whether it is a file or bytes in
// memory, so that each backend has a single path for both. Errors name the file.
class UploadBodyReader {
public:
    explicit UploadBodyReader(const PutObjectRequest& request);
    ~UploadBodyReader();
    UploadBodyReader(const UploadBodyReader&) = delete;
    UploadBodyReader& operator=(const UploadBodyReader&) = delete;

    // Opens the file, which must be a regular one, and learns its size.
    Result<void, TransferError> open();
    std::uint64_t size() const { return size_; }

    // The number of bytes read into the buffer; 0 at the end of the body.
    Result<std::size_t, TransferError> read(char* buffer, std::size_t capacity);
    Result<void, TransferError> rewind();

private:
    TransferError fileError(const std::string& reason) const;

    const PutObjectRequest& request_;
    const std::filesystem::path* file_ = nullptr;
    const std::vector<std::uint8_t>* data_ = nullptr;
    int descriptor_ = -1;
    std::uint64_t size_ = 0;
    std::size_t dataOffset_ = 0;
};

}  // namespace platform
