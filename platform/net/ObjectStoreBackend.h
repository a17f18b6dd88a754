#pragma once
// Where an upload's bytes go (internal to the net library): S3 over libcurl, or
// the folder store. A backend serves several transfers at once, each on its own
// worker thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/net/TransferError.h"

namespace platform {

struct PutObjectRequest {
    // The object's bytes: the file at this path, or these bytes held in memory.
    std::variant<std::filesystem::path, std::vector<std::uint8_t>> body;
    std::string bucket;
    std::string key;
    std::string contentType;
    std::function<void(std::uint64_t sent, std::uint64_t total)> progress;
    const std::atomic<bool>* cancelled = nullptr;
};

class ObjectStoreBackend {
public:
    virtual ~ObjectStoreBackend() = default;
    virtual std::optional<TransferError> putObject(const PutObjectRequest& request) = 0;
};

// The part of an error's description that names the upload.
std::string describeUpload(const PutObjectRequest& request);

// An error of the upload: its description is describeUpload's text and the
// reason; `path`, when given, is the file the reason is about.
TransferError uploadError(const PutObjectRequest& request, TransferError::Kind kind,
                          const std::string& reason, const std::filesystem::path& path = {});

// Reads a request's body from its start, whether it is a file or bytes in
// memory, so that each backend has a single path for both. Errors name the file.
class UploadBodyReader {
public:
    explicit UploadBodyReader(const PutObjectRequest& request);
    ~UploadBodyReader();
    UploadBodyReader(const UploadBodyReader&) = delete;
    UploadBodyReader& operator=(const UploadBodyReader&) = delete;

    // Opens the file, which must be a regular one, and learns its size.
    std::optional<TransferError> open();
    std::uint64_t size() const { return m_size; }

    struct Chunk {
        std::size_t size = 0;  // 0 at the end of the body
        std::optional<TransferError> error;
    };
    Chunk read(char* buffer, std::size_t capacity);
    std::optional<TransferError> rewind();

private:
    TransferError fileError(const std::string& reason) const;

    const PutObjectRequest& m_request;
    const std::filesystem::path* m_file = nullptr;
    const std::vector<std::uint8_t>* m_data = nullptr;
    int m_descriptor = -1;
    std::uint64_t m_size = 0;
    std::size_t m_dataOffset = 0;
};

}  // namespace platform
