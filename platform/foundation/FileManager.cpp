/*
 * Implements FileManager's file operations on POSIX calls, turning each failure into a FileError
 * whose text names the action, the quoted path and the errno message. Descriptor closes
 * descriptors on every return, and writeAll and listNames serve the copy, remove, list and write
 * paths. Whole-file writes go through a hidden temporary in the target's folder: it is written and
 * synced, then renamed or linked into place, and the folder is synced after. Reads share
 * readContents, which can refuse anything but regular files and cap the size.
 */
#include "platform/foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

namespace platform {

namespace {

using Path = FileManager::Path;

// The errno text comes from std::generic_category, so ENOENT ends the message with "No such file
// or directory".
FileError failure(int code, const std::string& what) {
    return {code, what + ": " + std::generic_category().message(code)};
}

std::string quoted(const Path& path) { return "\"" + path.string() + "\""; }

// Closes a descriptor on every way out of a function.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool isValid() const { return fd_ >= 0; }
    // close(2) reports write-back errors of some file systems, so a writer checks it.
    int close() {
        // fd_ becomes -1 even when close fails, so the destructor never closes the descriptor a
        // second time.
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

int writeAll(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        // write may take fewer bytes than offered; the loop goes on from where it stopped, and a
        // write interrupted by a signal (EINTR) is retried.
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data = data.subspan(std::size_t(written));
    }
    return 0;
}

// Returns the errno of the first failure, or 0.
int listNames(const Path& path, std::vector<std::string>& names) {
    DIR* directory = ::opendir(path.c_str());
    if (!directory) return errno;
    // readdir returns null both at the end and on failure, so errno is cleared before each call
    // and read after the loop to tell the two apart.
    errno = 0;
    while (dirent* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    // Saved before closedir, which may change errno.
    int error = errno;
    ::closedir(directory);
    // Sorted so that listing, copying and removing go in the same order on every file system; on
    // failure, the names read so far stay in the vector.
    std::sort(names.begin(), names.end());
    return error;
}

FileResult<> copyFile(const Path& from, const Path& to, mode_t mode) {
    auto failed = [&](int code) {
        return failure(code, "could not copy " + quoted(from) + " to " + quoted(to));
    };
    Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.isValid()) return failed(errno);
    // O_EXCL makes the copy fail with EEXIST rather than overwrite. The file starts at 0600, so
    // others cannot read it while it fills, and it gets the source's permissions only at the end.
    Descriptor destination(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!destination.isValid()) return failed(errno);

    std::array<std::uint8_t, 64 * 1024> buffer;
    for (;;) {
        ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return failed(errno);
        if (count == 0) break;
        if (int error = writeAll(destination.get(), std::span(buffer).first(std::size_t(count))))
            return failed(error);
    }
    // mode & 0777 keeps the permission bits and drops set-user-ID, set-group-ID and sticky; close
    // is checked because it can report write-back errors.
    if (::fchmod(destination.get(), mode & 0777) != 0 || destination.close() != 0)
        return failed(errno);
    return {};
}

FileResult<> copyTree(const Path& from, const Path& to) {
    auto failed = [&](int code) {
        return failure(code, "could not copy " + quoted(from) + " to " + quoted(to));
    };
    struct stat info;
    // lstat, not stat, so a symbolic link is copied as a link and never followed into its target.
    if (::lstat(from.c_str(), &info) != 0) return failed(errno);

    if (S_ISREG(info.st_mode)) return copyFile(from, to, info.st_mode);

    if (S_ISLNK(info.st_mode)) {
        // The buffer is one byte longer than lstat's size; for a 10-byte target, readlink filling
        // all 11 bytes means the link changed after lstat.
        std::string target(std::size_t(info.st_size) + 1, '\0');
        ssize_t length = ::readlink(from.c_str(), target.data(), target.size());
        if (length < 0) return failed(errno);
        // A link that grew since lstat would come back cut short.
        if (std::size_t(length) == target.size()) return failed(EAGAIN);
        target.resize(std::size_t(length));
        if (::symlink(target.c_str(), to.c_str()) != 0) return failed(errno);
        return {};
    }

    if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> names;
        if (int error = listNames(from, names)) return failed(error);
        // The copy stays writable until its entries are in, whatever the source's mode.
        if (::mkdir(to.c_str(), S_IRWXU) != 0) return failed(errno);
        for (const auto& name : names) {
            // Stops at the first entry that fails and returns its error; what was copied until
            // then stays in place.
            if (auto copied = copyTree(from / name, to / name); !copied) return copied;
        }
        // 07777 carries the source folder's special bits (set-group-ID, sticky) as well as its
        // permissions.
        if (::chmod(to.c_str(), info.st_mode & 07777) != 0) return failed(errno);
        return {};
    }

    return FileError{ENOTSUP, "could not copy " + quoted(from) + " to " + quoted(to) +
                                  ": it is neither a file, a folder nor a symbolic link"};
}

FileResult<> removeTree(const Path& path) {
    auto failed = [&](int code) { return failure(code, "could not remove " + quoted(path)); };
    struct stat info;
    // lstat, so a link to a folder is removed itself, and its target's contents are left alone.
    if (::lstat(path.c_str(), &info) != 0) return failed(errno);
    if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> names;
        if (int error = listNames(path, names)) return failed(error);
        // Entries go first, because rmdir removes only an empty folder.
        for (const auto& name : names) {
            if (auto removed = removeTree(path / name); !removed) return removed;
        }
        if (::rmdir(path.c_str()) != 0) return failed(errno);
        return {};
    }
    if (::unlink(path.c_str()) != 0) return failed(errno);
    return {};
}

std::string temporaryNameFor(const Path& path) {
    // Names look like ".settings.conf.a1B2c3D4.tmp": hidden, next to the target, with 8 characters
    // drawn from 62. Being in the same folder keeps the later rename or link on one file system.
    static constexpr std::string_view letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // thread_local because one std::mt19937 must not be used from two threads at once; each thread
    // seeds its own generator from random_device.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::string name = "." + path.filename().string() + ".";
    for (int i = 0; i < 8; ++i) name += letters[pick(generator)];
    return name + ".tmp";
}

enum class Placing { replace, onlyNew };

FileResult<> writeThroughTemporary(const Path& path, std::span<const std::uint8_t> data,
                                   mode_t mode, Placing placing) {
    auto failed = [&](int code) { return failure(code, "could not write " + quoted(path)); };
    // A path such as "data/" has no file name to write to.
    if (path.filename().empty()) return failed(EISDIR);

    Path temporary;
    int fd = -1;
    // O_EXCL makes a name already taken fail with EEXIST, and a new name is tried, up to 100
    // times; any other error ends the write.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = path.parent_path() / temporaryNameFor(path);
        // The mode given with O_CREAT is reduced by the process umask.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) return failed(errno);
    }
    if (fd < 0) return failed(EEXIST);
    Descriptor file(fd);

    int error = writeAll(file.get(), data);
    // Synced before it is placed, so the target name never points to a file whose data is not yet
    // on disk.
    if (!error && ::fsync(file.get()) != 0) error = errno;
    if (!error && file.close() != 0) error = errno;
    if (!error) {
        // link(2) refuses an existing destination, rename(2) replaces it.
        int placed = placing == Placing::replace ? ::rename(temporary.c_str(), path.c_str())
                                                 : ::link(temporary.c_str(), path.c_str());
        if (placed != 0) error = errno;
    }
    // After a link the file has two names, so onlyNew always drops the temporary one; after a
    // successful rename that name no longer exists. On any error the temporary is removed, so no
    // stray file stays.
    if (error || placing == Placing::onlyNew) ::unlink(temporary.c_str());
    if (error) return failed(error);
    // Without this the new name may not survive a power cut; its failure leaves nothing
    // that the caller could act on.
    Path folder = path.parent_path().empty() ? Path(".") : path.parent_path();
    if (Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        directory.isValid())
        ::fsync(directory.get());
    return {};
}

}  // namespace

bool FileManager::fileExists(const Path& path, bool* isDirectory) {
    struct stat info;
    // stat follows links, so a link whose target is missing reports false.
    if (::stat(path.c_str(), &info) != 0) return false;
    // isDirectory may be null when the caller needs only to know that the path exists.
    if (isDirectory) *isDirectory = S_ISDIR(info.st_mode);
    return true;
}

FileResult<> FileManager::createDirectory(const Path& path) {
    std::error_code error;
    // Creates missing parents too; a folder that already exists is not an error.
    std::filesystem::create_directories(path, error);
    if (error) return failure(error.value(), "could not create the folder " + quoted(path));
    return {};
}

FileResult<std::vector<std::string>> FileManager::contentsOfDirectory(const Path& path) {
    std::vector<std::string> names;
    // On failure, the names read so far are dropped and only the error is returned.
    if (int error = listNames(path, names))
        return failure(error, "could not list the folder " + quoted(path));
    return names;
}

FileResult<> FileManager::copyItem(const Path& from, const Path& to) { return copyTree(from, to); }

FileResult<> FileManager::removeItem(const Path& path) { return removeTree(path); }

FileResult<Path> FileManager::setAside(const Path& path, std::string_view label) {
    // "data.db" with label "broken" moves to "data.db.broken" or, when that exists, to
    // "data.db.broken-1", "-2" and so on; lstat counts a dangling link as taken.
    std::string base = path.string() + "." + std::string(label);
    std::string aside = base;
    struct stat status {};
    for (int n = 1; ::lstat(aside.c_str(), &status) == 0; ++n)
        aside = base + "-" + std::to_string(n);
    if (std::rename(path.c_str(), aside.c_str()) != 0)
        return failure(errno, "could not move " + quoted(path) + " aside");
    return Path(aside);
}

FileResult<> FileManager::writeAtomically(const Path& path, std::span<const std::uint8_t> data,
                                          mode_t mode) {
    return writeThroughTemporary(path, data, mode, Placing::replace);
}

FileResult<> FileManager::writeNew(const Path& path, std::span<const std::uint8_t> data,
                                   mode_t mode) {
    return writeThroughTemporary(path, data, mode, Placing::onlyNew);
}

FileResult<> FileManager::writeAtomically(const Path& path, std::string_view text, mode_t mode) {
    return writeAtomically(path, asBytes(text), mode);
}

FileResult<> FileManager::writeContents(const Path& path, std::span<const std::uint8_t> data,
                                        mode_t mode) {
    auto failed = [&](int code) { return failure(code, "could not write " + quoted(path)); };
    // Truncates and writes in place, without a temporary, so a failure can leave part of the data;
    // the mode applies only when the file is created.
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!file.isValid()) return failed(errno);
    if (int error = writeAll(file.get(), data)) return failed(error);
    if (file.close() != 0) return failed(errno);
    return {};
}

namespace {

FileResult<Bytes> readContents(const Path& path, bool onlyRegular, std::size_t maximumSize) {
    auto failed = [&](int code) { return failure(code, "could not read " + quoted(path)); };
    auto tooLarge = [&] {
        return failure(EFBIG, "could not read " + quoted(path) + " (larger than " +
                                  std::to_string(maximumSize) + " bytes)");
    };
    // Non-blocking, so that opening a FIFO nobody writes to cannot hang.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (onlyRegular ? O_NONBLOCK : 0)));
    if (!file.isValid()) return failed(errno);
    if (onlyRegular) {
        struct stat status {};
        // fstat on the open descriptor checks the very file that was opened, not whatever the path
        // names by now.
        if (::fstat(file.get(), &status) != 0) return failed(errno);
        if (!S_ISREG(status.st_mode))
            return failure(EINVAL, "could not read " + quoted(path) + " (not a regular file)");
        // With the config files' limit of 1048576 bytes, a file of 1048577 bytes fails with EFBIG
        // before any read.
        if (static_cast<std::uint64_t>(status.st_size) > maximumSize) return tooLarge();
    }
    Bytes data;
    std::array<std::uint8_t, 64 * 1024> buffer;
    for (;;) {
        ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return failed(errno);
        if (count == 0) return data;
        // A file that grows while it is read is still held to the limit.
        if (onlyRegular && data.size() + static_cast<std::size_t>(count) > maximumSize)
            return tooLarge();
        data.insert(data.end(), buffer.begin(), buffer.begin() + count);
    }
}

}  // namespace

// No size limit and any kind of file; the limit of 0 is ignored, and without O_NONBLOCK, opening a
// FIFO here waits for a writer.
FileResult<Bytes> FileManager::contents(const Path& path) { return readContents(path, false, 0); }

FileResult<Bytes> FileManager::contentsOfRegularFile(const Path& path, std::size_t maximumSize) {
    return readContents(path, true, maximumSize);
}

}  // namespace platform
