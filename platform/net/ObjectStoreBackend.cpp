/*
 * Builds the errors that every backend returns and reads an upload's body the same way whether it
 * is a file or bytes. UploadBodyReader points at whichever alternative the request's variant
 * holds. For a file, open() gets a descriptor and the size; for bytes it does nothing. read() then
 * hands out chunks until it returns 0, and rewind() goes back to the start for a second pass.
 * Errors carry the bucket and key in userInfo, and file errors also carry the path.
 */
#include "platform/net/ObjectStoreBackend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

std::string describeUpload(const PutObjectRequest& request) {
    return "Upload of \"" + request.key + "\" to bucket \"" + request.bucket + "\" failed";
}

TransferError uploadError(const PutObjectRequest& request, TransferError::Kind kind,
                          const std::string& reason, const std::filesystem::path& path) {
    // The status stays 0 and the server code empty; only a server's answer fills them.
    TransferError error{kind,
                        0,
                        {},
                        describeUpload(request) + ": " + reason,
                        {{"Bucket", request.bucket}, {"Key", request.key}, {"reason", reason}}};
    if (!path.empty()) error.userInfo["FilePath"] = path.string();
    return error;
}

TransferError cancelledError(const PutObjectRequest& request) {
    return uploadError(request, TransferError::Kind::cancelled, "the transfer was cancelled");
}

UploadBodyReader::UploadBodyReader(const PutObjectRequest& request)
    : request_(request),
      file_(std::get_if<std::filesystem::path>(&request.body)),
      data_(std::get_if<std::vector<std::uint8_t>>(&request.body)) {
    // A file's size stays 0 until open() reads it with fstat.
    if (data_) size_ = data_->size();
}

UploadBodyReader::~UploadBodyReader() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

TransferError UploadBodyReader::fileError(const std::string& reason) const {
    return uploadError(request_, TransferError::Kind::file,
                       "the file " + file_->string() + " could not be read: " + reason, *file_);
}

Result<void, TransferError> UploadBodyReader::open() {
    // Bytes in memory need no opening, and a second call keeps the descriptor that is already
    // open.
    if (!file_ || descriptor_ >= 0) return {};
    descriptor_ = ::open(file_->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0)
        return fileError(std::strerror(errno));
    if (!S_ISREG(status.st_mode)) return fileError("it is not a regular file");
    size_ = static_cast<std::uint64_t>(status.st_size);
    return {};
}

Result<std::size_t, TransferError> UploadBodyReader::read(char* buffer, std::size_t capacity) {
    if (data_) {
        // dataOffset_ never passes the vector's size, so the difference is what is left; at the
        // end it is 0, which marks the end of the body.
        std::size_t size = std::min(capacity, data_->size() - dataOffset_);
        if (size > 0) std::memcpy(buffer, data_->data() + dataOffset_, size);
        dataOffset_ += size;
        return size;
    }
    while (true) {
        ssize_t read = ::read(descriptor_, buffer, capacity);
        if (read >= 0) return static_cast<std::size_t>(read);
        // A read interrupted by a signal is retried rather than reported.
        if (errno != EINTR) return fileError(std::strerror(errno));
    }
}

Result<void, TransferError> UploadBodyReader::rewind() {
    dataOffset_ = 0;
    // Only a file has a position to reset; for bytes, zeroing the offset is enough.
    if (file_ && ::lseek(descriptor_, 0, SEEK_SET) != 0) return fileError(std::strerror(errno));
    return {};
}

}  // namespace platform
