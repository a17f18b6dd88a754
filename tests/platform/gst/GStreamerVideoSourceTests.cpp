/*
 * Runs GStreamerVideoSource with still-image, test-pattern and V4L2 device sources. Frames and
 * failures arrive on GStreamer's threads and are recorded in Reports under its mutex. Each report
 * also posts an empty task to the main queue, so that RunLoop::main().runUntil checks its
 * condition again. Tests start a source, turn the main loop until enough reports come or
 * kCameraWait passes, stop it, then inspect the reports under the lock. A source that cannot be
 * opened fails inside start(), while a decoding failure comes later through the failure handler.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/core/DispatchQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/gst/GStreamerVideoSource.h"
#include "tests/platform/media/CameraTestSupport.h"
#include "tests/support/TemporaryFolder.h"

namespace platform {
namespace {

using test::kCameraWait;

// What a running source reported, filled on GStreamer's threads.
struct Reports {
    // Guards every field below; tests lock it before reading them, since handlers may be called
    // from GStreamer's threads.
    std::mutex mutex;
    // Only the first frame is kept, and later ones are just counted. Holding it as shared_ptr lets
    // it be read after the source is destroyed.
    std::shared_ptr<const VideoFrame> firstFrame;
    int frames = 0;
    int failures = 0;
    std::optional<Error> failure;

    // The handler captures this, so Reports must outlive the source; the fixture owns Reports, and
    // each test's source is destroyed before it.
    VideoSource::FrameHandler frameHandler() {
        return [this](std::shared_ptr<const VideoFrame> frame) {
            {
                std::lock_guard lock(mutex);
                if (!firstFrame) firstFrame = std::move(frame);
                ++frames;
            }
            // The empty task gives the main loop an event, so a waiting runUntil rechecks its
            // condition after each frame.
            DispatchQueue::main().async([] {});
        };
    }
    VideoSource::FailureHandler failureHandler() {
        return [this](const Error& error) {
            {
                std::lock_guard lock(mutex);
                ++failures;
                failure = error;
            }
            DispatchQueue::main().async([] {});
        };
    }
    int frameCount() {
        std::lock_guard lock(mutex);
        return frames;
    }
    int failureCount() {
        std::lock_guard lock(mutex);
        return failures;
    }
};

class GStreamerVideoSourceTest : public ::testing::Test {
protected:
    // A failed make is recorded with its description and returns null, so callers can ASSERT on
    // the pointer.
    std::unique_ptr<GStreamerVideoSource> make(VideoSourceKind kind, std::string location = "") {
        auto made = GStreamerVideoSource::make({kind, std::move(location)});
        EXPECT_TRUE(made) << made.error().description;
        return made ? std::move(made.value()) : nullptr;
    }

    bwtest::TemporaryFolder folder_{"bw-gst"};
    Reports reports_;
};

struct StillSize {
    int width;
    int height;
};

class StillImageSizes : public GStreamerVideoSourceTest,
                        public ::testing::WithParamInterface<StillSize> {};

// An odd width pads each RGB row to four bytes, so the frame's stride is not width × 3.
INSTANTIATE_TEST_SUITE_P(Sizes, StillImageSizes,
                         ::testing::Values(StillSize{640, 480}, StillSize{321, 241}));

// Waiting for two frames shows that the still image keeps coming. For the 321-pixel width, a row
// is 963 bytes, so the stride is (963 + 3) / 4 * 4 = 966; at 640 the stride is 1920, already a
// multiple of four.
TEST_P(StillImageSizes, FramesHaveTheImagesSizeAndPixels) {
    const auto [width, height] = GetParam();
    const auto file = folder_.path() / "face.jpg";
    test::writeQuadrantJpeg(file, width, height);
    auto source = make(VideoSourceKind::stillImage, file.string());
    ASSERT_TRUE(source);
    auto started = source->start(reports_.frameHandler(), reports_.failureHandler());
    ASSERT_TRUE(started) << started.error().description;
    // The frozen image keeps coming as a live picture.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reports_.frameCount() >= 2; }, kCameraWait));
    source->stop();

    // Locked because a handler may still be running after stop().
    std::lock_guard lock(reports_.mutex);
    const auto& frame = *reports_.firstFrame;
    EXPECT_EQ(frame.width(), width);
    EXPECT_EQ(frame.height(), height);
    EXPECT_EQ(frame.bytesPerRow(), static_cast<std::size_t>((width * 3 + 3) / 4 * 4));
    test::expectQuadrants(frame);
    EXPECT_EQ(reports_.failures, 0);
}

TEST_F(GStreamerVideoSourceTest, TestPatternGivesLiveFrames) {
    auto source = make(VideoSourceKind::testPattern);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->start(reports_.frameHandler(), reports_.failureHandler()));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reports_.frameCount() >= 2; }, kCameraWait));
    source->stop();
    std::lock_guard lock(reports_.mutex);
    // The test-pattern source gives 1280×720 frames.
    EXPECT_EQ(reports_.firstFrame->width(), 1280);
    EXPECT_EQ(reports_.firstFrame->height(), 720);
}

TEST_F(GStreamerVideoSourceTest, FramesOutliveTheStoppedPipeline) {
    auto source = make(VideoSourceKind::testPattern);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->start(reports_.frameHandler(), reports_.failureHandler()));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reports_.frameCount() >= 1; }, kCameraWait));
    // Destroys the whole pipeline; the kept frame's image must still be readable afterwards.
    source.reset();
    std::lock_guard lock(reports_.mutex);
    auto image = reports_.firstFrame->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 1280);
}

// A start that cannot open its file or device fails inside start(), with GStreamer's reason,
// and never reaches the failure handler.
struct MissingCase {
    const char* name;
    VideoSourceKind kind;
    const char* location;
    const char* reasonContains;
};

class MissingSources : public GStreamerVideoSourceTest,
                       public ::testing::WithParamInterface<MissingCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, MissingSources,
                         ::testing::Values(MissingCase{"missing_file", VideoSourceKind::stillImage,
                                                       "/nonexistent-bw/face.jpg", "face.jpg"},
                                           MissingCase{"missing_device",
                                                       VideoSourceKind::v4l2Device,
                                                       "/dev/video-bw-missing", "video-bw-missing"},
                                           MissingCase{"not_a_camera", VideoSourceKind::v4l2Device,
                                                       "/dev/null", "/dev/null"}),
                         [](const auto& info) { return std::string(info.param.name); });

// stop() after a failed start must be allowed, and neither handler may ever have been called.
TEST_P(MissingSources, StartFailsAtOnce) {
    const auto& param = GetParam();
    auto source = make(param.kind, param.location);
    ASSERT_TRUE(source);
    auto started = source->start(reports_.frameHandler(), reports_.failureHandler());
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().description.find(param.reasonContains), std::string::npos)
        << started.error().description;
    source->stop();
    EXPECT_EQ(reports_.failureCount(), 0);
    EXPECT_EQ(reports_.frameCount(), 0);
}

// open() alone must refuse both a device that does not exist and /dev/null, which exists but is
// not a camera.
TEST_F(GStreamerVideoSourceTest, OpeningChecksThatADeviceIsACamera) {
    for (const char* device : {"/dev/video-bw-missing", "/dev/null"}) {
        auto source = make(VideoSourceKind::v4l2Device, device);
        ASSERT_TRUE(source);
        auto opened = source->open();
        EXPECT_FALSE(opened) << device;
    }
}

// A file of repeated filler bytes opens but cannot be decoded. It must fail exactly once through
// the failure handler, with a non-empty description and no frames.
TEST_F(GStreamerVideoSourceTest, UndecodableFileFailsOnceThroughTheBus) {
    const auto file = folder_.path() / "broken.jpg";
    test::writeFile(file, std::vector<std::uint8_t>(4096, 0x5a));
    auto source = make(VideoSourceKind::stillImage, file.string());
    ASSERT_TRUE(source);
    // The file opens, so the start itself succeeds; the decoder fails on the streaming thread.
    ASSERT_TRUE(source->start(reports_.frameHandler(), reports_.failureHandler()));
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return reports_.failureCount() >= 1; }, kCameraWait));
    source->stop();
    std::lock_guard lock(reports_.mutex);
    EXPECT_EQ(reports_.failures, 1);
    EXPECT_EQ(reports_.frames, 0);
    EXPECT_FALSE(reports_.failure->description.empty());
}

// The none kind is refused at make(), before any pipeline is built.
TEST_F(GStreamerVideoSourceTest, UnknownKindIsRefused) {
    EXPECT_FALSE(GStreamerVideoSource::make({VideoSourceKind::none, ""}));
}

}  // namespace
}  // namespace platform
