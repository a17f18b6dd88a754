#pragma once
// The photo of the test that runs, at the test-photo path. A new test first removes the
// last test's photo, so that a test without a photo shows and uploads none. A photo is
// encoded and written beside the path on the camera queue and renamed over it on the main
// thread, so that no reader meets half a file, and only while its test is the one that
// runs. The photo upload waits for a photo of the running test that is on its way.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/Image.h"

namespace breathward {

class TestPhoto : public std::enable_shared_from_this<TestPhoto> {
public:
    static std::shared_ptr<TestPhoto> make(std::string path);

    const std::string& path() const { return path_; }

    // Main thread. Removes the previous test's photo and answers the new test's number.
    // Uploads still waiting go on at once (they find no photo).
    std::uint64_t beginTest();
    std::uint64_t currentTest() const { return currentTest_; }

    // Main thread: a photo of the test has been asked for; save() or abandon() follows.
    void photoWillBeWritten(std::uint64_t test);
    // Any thread (the camera queue): what saving a JPEG file does, as the console tells it
    // ("deleteFile" and the path), then the JPEG at the quality, written beside the path.
    // The main thread puts it in place once its test still runs. Nothing lands when the
    // image gives no JPEG or the file cannot be written (the error goes to the console).
    void save(const platform::Image& image, double quality, std::uint64_t test);
    // Any thread: the photo asked for will not come.
    void abandon(std::uint64_t test);

    // Main thread: runs at once when no photo of the running test is on its way, else once
    // the last one has landed or failed.
    void whenWritten(std::function<void()> then);
    bool isWriting() const { return pending_ > 0; }

private:
    explicit TestPhoto(std::string path) : path_(std::move(path)) {}
    // Main thread: the written file (empty when none) for the test.
    void finish(std::uint64_t test, const std::string& writtenFile);
    void runWaiters();

    std::string path_;
    std::uint64_t currentTest_ = 0;
    int pending_ = 0;
    std::vector<std::function<void()>> waiters_;
};

}  // namespace breathward
