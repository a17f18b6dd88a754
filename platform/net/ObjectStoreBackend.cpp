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
    TransferError error{kind,
                        0,
                        {},
                        describeUpload(request) + ": " + reason,
                        {{"Bucket", request.bucket}, {"Key", request.key}, {"reason", reason}}};
    if (!path.empty()) error.userInfo["FilePath"] = path.string();
    return error;
}

UploadBodyReader::UploadBodyReader(const PutObjectRequest& request)
    : m_request(request),
      m_file(std::get_if<std::filesystem::path>(&request.body)),
      m_data(std::get_if<std::vector<std::uint8_t>>(&request.body)) {
    if (m_data) m_size = m_data->size();
}

UploadBodyReader::~UploadBodyReader() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

TransferError UploadBodyReader::fileError(const std::string& reason) const {
    return uploadError(m_request, TransferError::Kind::file,
                       "the file " + m_file->string() + " could not be read: " + reason, *m_file);
}

std::optional<TransferError> UploadBodyReader::open() {
    if (!m_file || m_descriptor >= 0) return std::nullopt;
    m_descriptor = ::open(m_file->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (m_descriptor < 0 || ::fstat(m_descriptor, &status) != 0)
        return fileError(std::strerror(errno));
    if (!S_ISREG(status.st_mode)) return fileError("it is not a regular file");
    m_size = static_cast<std::uint64_t>(status.st_size);
    return std::nullopt;
}

UploadBodyReader::Chunk UploadBodyReader::read(char* buffer, std::size_t capacity) {
    if (m_data) {
        std::size_t size = std::min(capacity, m_data->size() - m_dataOffset);
        if (size > 0) std::memcpy(buffer, m_data->data() + m_dataOffset, size);
        m_dataOffset += size;
        return {size, std::nullopt};
    }
    while (true) {
        ssize_t read = ::read(m_descriptor, buffer, capacity);
        if (read >= 0) return {static_cast<std::size_t>(read), std::nullopt};
        if (errno != EINTR) return {0, fileError(std::strerror(errno))};
    }
}

std::optional<TransferError> UploadBodyReader::rewind() {
    m_dataOffset = 0;
    if (m_file && ::lseek(m_descriptor, 0, SEEK_SET) != 0) return fileError(std::strerror(errno));
    return std::nullopt;
}

}  // namespace platform
