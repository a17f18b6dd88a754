#pragma once
// A throw-away application home with its own settings file and context (user
// defaults, vendor identifier), so that tests never touch the developer's real home.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "breathward/AppContext.h"

namespace breathward::test {

class TemporaryHome : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("bw-app-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "bundle" / "www");
        configFile = root / "breathward.conf";
        writeFile(configFile, configText());
        auto made = AppContext::make({(root / "home").string(), (root / "bundle").string(),
                                      configFile, environmentLookup(), nullptr});
        ASSERT_TRUE(made) << made.error().description;
        appContext = std::move(made.value());
    }
    void TearDown() override {
        appContext.reset();
        std::filesystem::remove_all(root);
    }

    // The environment the settings see: none of the developer's BREATHWARD_ variables.
    static AppSettings::Environment environmentLookup() {
        return [](const std::string&) { return std::optional<std::string>(); };
    }

    // Settings of the test; subclasses add storage settings.
    virtual std::string configText() const { return "# test settings\n"; }

    static void writeFile(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path root;
    std::filesystem::path configFile;
    std::shared_ptr<AppContext> appContext;
};

// While alive, no entry can be added to or removed from the folder, though
// its files stay writable: read-only permissions for a user, the immutable
// flag for root (who ignores permissions). isLocked() is false where neither works.
class LockedFolder {
public:
    explicit LockedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (::geteuid() != 0) {
            locked_ = ::chmod(folder_.c_str(), 0500) == 0;
        } else {
            locked_ = setImmutable(true);
        }
    }
    ~LockedFolder() {
        if (!locked_) return;
        if (::geteuid() != 0) {
            ::chmod(folder_.c_str(), 0700);
        } else {
            setImmutable(false);
        }
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    bool isLocked() const { return locked_; }

private:
    bool setImmutable(bool on) {
        int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    std::filesystem::path folder_;
    bool locked_ = false;
};

}  // namespace breathward::test
