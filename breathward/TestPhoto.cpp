#include "breathward/TestPhoto.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/core/Console.h"
#include "platform/core/DispatchQueue.h"
#include "platform/foundation/FileManager.h"

namespace breathward {

using platform::Console;
using platform::FileManager;

std::shared_ptr<TestPhoto> TestPhoto::make(std::string path) {
    return std::shared_ptr<TestPhoto>(new TestPhoto(std::move(path)));
}

std::uint64_t TestPhoto::beginTest() {
    ++currentTest_;
    pending_ = 0;
    if (FileManager::fileExists(path_)) (void)FileManager::removeItem(path_);
    runWaiters();
    return currentTest_;
}

void TestPhoto::photoWillBeWritten(std::uint64_t test) {
    if (test == currentTest_) ++pending_;
}

void TestPhoto::save(const platform::Image& image, double quality, std::uint64_t test) {
    // What replacing a JPEG file says on the console, though the old file goes only when
    // the new one takes its place.
    platform::print("deleteFile", path_);
    auto data = image.jpegData(quality);
    if (!data) {
        abandon(test);
        return;
    }
    // A name of its own per photo: two photos of one test may be written at once.
    static std::atomic<std::uint64_t> serial{0};
    namespace fs = std::filesystem;
    fs::path file(path_);
    std::string written = (file.parent_path() / ("." + file.filename().string() + "." +
                                                 std::to_string(++serial) + ".photo"))
                              .string();
    if (auto saved = FileManager::writeAtomically(written, *data, 0600); !saved) {
        Console::writeLine(saved.error().description);
        written.clear();
    }
    platform::DispatchQueue::main().async(
        [self = shared_from_this(), test, written] { self->finish(test, written); });
}

void TestPhoto::abandon(std::uint64_t test) {
    platform::DispatchQueue::main().async(
        [self = shared_from_this(), test] { self->finish(test, ""); });
}

void TestPhoto::finish(std::uint64_t test, const std::string& writtenFile) {
    if (test != currentTest_) {
        // A later test has begun: this photo is not its photo.
        if (!writtenFile.empty()) std::remove(writtenFile.c_str());
        return;
    }
    if (!writtenFile.empty() && std::rename(writtenFile.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        std::remove(writtenFile.c_str());
        Console::writeLine("could not write \"" + path_ + "\": " + std::strerror(error));
    }
    if (pending_ > 0 && --pending_ == 0) runWaiters();
}

void TestPhoto::whenWritten(std::function<void()> then) {
    if (!then) return;
    if (pending_ == 0) {
        then();
        return;
    }
    waiters_.push_back(std::move(then));
}

void TestPhoto::runWaiters() {
    auto waiting = std::move(waiters_);
    waiters_.clear();
    for (auto& then : waiting) then();
}

}  // namespace breathward
