#pragma once
// Files and folders with the semantics the application's start-up and uploads rely on: a
// copy never replaces what is at its destination, a removal takes a folder with everything
// in it, and a write is atomic so that readers never see half a file.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/foundation/Bytes.h"

namespace platform {

// Why a file operation failed: the errno, and a sentence naming the operation, the path and
// the system's text for the errno.
struct FileError {
    int code = 0;
    std::string description;
};

// A value, or the FileError that kept the operation from giving one.
template <typename T = void>
using FileResult = Result<T, FileError>;

class BW_EXPORT FileManager {
public:
    using Path = std::filesystem::path;

    // Follows symbolic links, so a link to nothing does not exist.
    static bool fileExists(const Path& path, bool* isDirectory = nullptr);

    // Creates the folder and every missing folder above it; a folder already there is fine.
    static FileResult<> createDirectory(const Path& path);

    // Names of the folder's top-level entries (hidden ones too, without "." and ".."),
    // sorted by byte value so that every listing of the same folder has the same order.
    static FileResult<std::vector<std::string>> contentsOfDirectory(const Path& path);

    // Copies a file, a symbolic link (as a link) or a folder with everything in it, keeping
    // permission bits. Fails when anything, even a dangling link, is at the destination. A
    // copy that fails part way leaves what it had copied.
    static FileResult<> copyItem(const Path& from, const Path& to);

    // Removes a file or link, or a folder with everything in it; fails when nothing is there.
    static FileResult<> removeItem(const Path& path);

    // Moves what is at the path out of the way, keeping it for inspection: to path + "." +
    // label, or path + "." + label + "-N" with the first N that is free, so that nothing set
    // aside earlier is replaced. Answers the new name.
    static FileResult<Path> setAside(const Path& path, std::string_view label);

    // Writes a temporary file beside the destination and renames it over the destination,
    // so that the file holds either its old or its new content. The new file gets mode as
    // open(2) would give it (the process's umask applies).
    static FileResult<> writeAtomically(const Path& path, std::span<const std::uint8_t> data,
                                        mode_t mode = 0666);
    static FileResult<> writeAtomically(const Path& path, std::string_view text,
                                        mode_t mode = 0666);

    // Writes a new file as writeAtomically does, but fails with EEXIST when something is
    // already at the path: of two writers racing, one wins and the other can read its file.
    static FileResult<> writeNew(const Path& path, std::span<const std::uint8_t> data,
                                 mode_t mode = 0666);

    // A plain write: creates the file or replaces its contents in place. Unlike
    // writeAtomically it needs no new entry in the folder, so it also works on
    // an existing file in a folder that refuses new entries.
    static FileResult<> writeContents(const Path& path, std::span<const std::uint8_t> data,
                                      mode_t mode = 0666);
    static FileResult<Bytes> contents(const Path& path);
    // The contents of a regular file of at most maximumSize bytes. Anything else
    // (a FIFO, a device, a folder) fails at once with EINVAL, without blocking
    // or reading; a larger file fails with EFBIG.
    static FileResult<Bytes> contentsOfRegularFile(const Path& path, std::size_t maximumSize);
};

}  // namespace platform
