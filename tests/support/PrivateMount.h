#pragma once
// While alive, the calling thread sees a folder as on a read-only disk or on a
// small disk of its own, mounted in a mount namespace of the thread's own.
// Permission bits would not do, since the tests run as root, who ignores them.
// Nothing outside the thread sees the mount, and nothing stays mounted when
// the test ends or dies. isMounted() is false where the machine refuses it
// (no CAP_SYS_ADMIN); say so and skip.
//
// Work on the folder must run on the calling thread (the main run loop's, in
// the tests that use it): other threads still see the folder as it was.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

namespace bwtest {

class PrivateMount {
public:
    // The folder as it is, read-only.
    struct ReadOnly {};
    static constexpr ReadOnly readOnly{};
    // An empty disk of the given size in place of the folder's content.
    struct SmallDisk {
        std::size_t bytes;
    };

    PrivateMount(const std::filesystem::path& folder, ReadOnly) {
        if (!enterOwnNamespace()) return;
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            fail("bind mount");
            return;
        }
        if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
            0) {
            fail("read-only remount");
            return;
        }
        isMounted_ = true;
    }
    PrivateMount(const std::filesystem::path& folder, SmallDisk disk) {
        if (!enterOwnNamespace()) return;
        std::string options = "size=" + std::to_string(disk.bytes) + ",mode=0700";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            fail("tmpfs mount");
            return;
        }
        isMounted_ = true;
    }
    ~PrivateMount() {
        // Back in the test's namespace; the new one and its mount go with their last user.
        if (isInOwnNamespace_ && ::setns(testNamespace_, CLONE_NEWNS) == 0)
            (void)::fchdir(workingFolder_);
        if (testNamespace_ >= 0) ::close(testNamespace_);
        if (workingFolder_ >= 0) ::close(workingFolder_);
    }
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;

    bool isMounted() const { return isMounted_; }
    // Why the mount could not be made.
    const std::string& problem() const { return problem_; }

private:
    bool enterOwnNamespace() {
        testNamespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        workingFolder_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (testNamespace_ < 0 || workingFolder_ < 0) return fail("opening the namespace"), false;
        if (::unshare(CLONE_NEWNS) != 0) return fail("unshare"), false;
        isInOwnNamespace_ = true;
        // Private, so that no mount reaches the namespace the test came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return fail("making the mounts private"), false;
        return true;
    }
    void fail(const char* step) { problem_ = std::string(step) + ": " + std::strerror(errno); }

    int testNamespace_ = -1;
    int workingFolder_ = -1;
    bool isInOwnNamespace_ = false;
    bool isMounted_ = false;
    std::string problem_;
};

}  // namespace bwtest
