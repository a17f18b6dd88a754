/*
 * Stores uploaded objects as plain files under a root folder: each object's bytes go to
 * root/bucket/key and its content type to a matching file under root/.content-types. putObject()
 * checks the bucket and key, opens the request body, and then calls writeAtomically() twice; each
 * call fills a staging file under root/.staging, syncs and closes it, and renames it over the
 * target. The object is written before its content-type file, so a failure in the second step
 * leaves the new object in place with an old or absent type file. Every failure comes back as a
 * TransferError tied to the request.
 */
#include "platform/net/FolderStoreBackend.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

namespace {

using Kind = TransferError::Kind;

// Keys become paths under the bucket's folder, so no segment may climb out of
// it or vanish in the file system's normal form.
bool isStorableKey(std::string_view key) {
    // Rejects an empty key, a key over 1024 bytes and any NUL, which a C path would cut short.
    if (key.empty() || key.size() > 1024 || key.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    // The loop runs once more with start equal to the size after a trailing '/', so "a/b/" yields
    // an empty last segment and is refused, as are "/a" and "a//b".
    while (start <= key.size()) {
        auto end = key.find('/', start);
        if (end == std::string_view::npos) end = key.size();
        std::string_view segment = key.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

bool isStorableBucket(std::string_view bucket) {
    auto isAsciiAlphanumeric = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    // Requiring a letter or digit first keeps a bucket from being ".", ".." or one of the hidden
    // .staging and .content-types folders.
    return !bucket.empty() && isAsciiAlphanumeric(bucket.front()) &&
           bucket.find('/') == std::string_view::npos &&
           bucket.find('\0') == std::string_view::npos;
}

// Closes the descriptor when it goes out of scope unless release() handed it off. release() leaves
// -1, so the destructor does nothing after an explicit close.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return descriptor_; }
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

// write() may take fewer bytes than asked, so the loop moves past what was written and tries
// again. An interrupted call is retried, and any other error returns false with errno left for the
// caller's message.
bool writeAll(int descriptor, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes a staging file with what `fill` writes, then renames it to `target`,
// so that readers see the old file or the whole new one.
template <typename Fill>
Result<void, TransferError> writeAtomically(const PutObjectRequest& request,
                                            const std::filesystem::path& staging,
                                            const std::filesystem::path& target, Fill fill) {
    std::error_code failure;
    std::filesystem::create_directories(staging, failure);
    if (failure)
        return uploadError(
            request, Kind::file,
            "the folder " + staging.string() + " could not be made: " + failure.message(), staging);
    // mkstemp() replaces the XXXXXX in place and opens the new file exclusively, so pattern then
    // holds the staging file's name for unlink() and rename().
    std::string pattern = (staging / "upload-XXXXXX").string();
    FileDescriptor temporary(::mkstemp(pattern.data()));
    if (temporary.get() < 0)
        return uploadError(request, Kind::file,
                           "a staging file could not be made: " + std::string(std::strerror(errno)),
                           staging);
    // Removes the staging file on every failure once it exists; a descriptor that is still open is
    // closed by its destructor on return.
    auto discard = [&](TransferError error) {
        ::unlink(pattern.c_str());
        return error;
    };
    if (auto filled = fill(temporary.get()); !filled) return discard(filled.error());
    // The fsync before the rename puts the bytes on disk before the name points at them. If fsync
    // fails, || skips the close and the destructor closes the descriptor; release() comes first,
    // so a failed close is not repeated.
    if (::fsync(temporary.get()) != 0 || ::close(temporary.release()) != 0)
        return discard(uploadError(
            request, Kind::file,
            "the staging file could not be written: " + std::string(std::strerror(errno)),
            pattern));
    std::filesystem::create_directories(target.parent_path(), failure);
    if (failure)
        return discard(uploadError(request, Kind::file,
                                   "the folder " + target.parent_path().string() +
                                       " could not be made: " + failure.message(),
                                   target.parent_path()));
    // rename() replaces any existing target in one step, so readers see either the old file or the
    // whole new one.
    if (::rename(pattern.c_str(), target.c_str()) != 0)
        return discard(uploadError(
            request, Kind::file,
            target.string() + " could not be written: " + std::string(std::strerror(errno)),
            target));
    return {};
}

}  // namespace

FolderStoreBackend::FolderStoreBackend(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path FolderStoreBackend::objectPath(const std::filesystem::path& root,
                                                     const std::string& bucket,
                                                     const std::string& key) {
    return root / bucket / key;
}

std::filesystem::path FolderStoreBackend::contentTypePath(const std::filesystem::path& root,
                                                          const std::string& bucket,
                                                          const std::string& key) {
    return root / ".content-types" / bucket / key;
}

Result<void, TransferError> FolderStoreBackend::putObject(const PutObjectRequest& request) {
    if (root_.empty())
        return uploadError(request, Kind::invalidRequest, "no folder store root is configured");
    if (!isStorableBucket(request.bucket))
        return uploadError(request, Kind::invalidRequest,
                           "the bucket name must start with a letter or digit and hold no '/'");
    if (!isStorableKey(request.key))
        return uploadError(
            request, Kind::invalidRequest,
            "the object key must not be empty, hold empty, \".\" or \"..\" segments, or a NUL");

    UploadBodyReader body(request);
    // A failure to open the body is returned unchanged as this call's error, before any folder or
    // staging file is made.
    if (auto opened = body.open(); !opened) return opened;

    const auto total = body.size();
    const auto staging = root_ / ".staging";
    // Cancellation is checked before each read, so a cancel stops at a chunk boundary and
    // writeAtomically() unlinks the partial staging file. Progress reports the running byte count
    // against body.size(): for a 600 KiB body read in full 256 KiB chunks, it reports 256, 512 and
    // 600 KiB.
    auto copy = [&](int target) -> Result<void, TransferError> {
        std::vector<char> buffer(256 * 1024);
        std::uint64_t sent = 0;
        while (true) {
            if (request.isCancelled()) return cancelledError(request);
            auto chunk = body.read(buffer.data(), buffer.size());
            if (!chunk) return chunk.error();
            // A read of zero bytes marks the end of the body and lets writeAtomically() go on to
            // sync and rename.
            if (*chunk == 0) return {};
            if (!writeAll(target, buffer.data(), *chunk))
                return uploadError(
                    request, Kind::file,
                    "the staging file could not be written: " + std::string(std::strerror(errno)),
                    staging);
            sent += *chunk;
            if (request.progress) request.progress(sent, total);
        }
    };
    if (auto written =
            writeAtomically(request, staging, objectPath(root_, request.bucket, request.key), copy);
        !written)
        return written;

    // An empty content type is stored as binary/octet-stream.
    std::string contentType =
        request.contentType.empty() ? "binary/octet-stream" : request.contentType;
    auto writeType = [&](int target) -> Result<void, TransferError> {
        if (!writeAll(target, contentType.data(), contentType.size()))
            return uploadError(
                request, Kind::file,
                "the staging file could not be written: " + std::string(std::strerror(errno)),
                staging);
        return {};
    };
    // The type file goes through the same staging and rename, so a reader never finds a partly
    // written type.
    return writeAtomically(request, staging, contentTypePath(root_, request.bucket, request.key),
                           writeType);
}

}  // namespace platform
