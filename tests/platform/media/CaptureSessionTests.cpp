/*
 * Tests a capture session, its device input, photo output and preview layer against two kinds of
 * camera: GStreamer test-pattern and still-image sources, and a hand-fed backend whose frames and
 * start or stop timing the test controls. The Camera helper wires an input and a photo output into
 * a session between beginConfiguration and commitConfiguration, and records runtime errors. Tests
 * drive the main RunLoop with runUntil, bounded by kCameraWait, so that work posted to the main
 * thread runs. Photo results arrive through a RecordingDelegate, whose calls are checked for data
 * or error, for the thread they came on and for how many there were. HandFedBackend's mutex and
 * condition variable let a test hold a start or a stop on the camera thread and wait for each
 * stage of it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/DispatchQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/gst/GStreamerVideoBackend.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureDeviceManager.h"
#include "platform/media/CapturePhotoOutput.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/CaptureVideoPreviewLayer.h"
#include "tests/platform/media/CameraTestSupport.h"
#include "tests/support/TemporaryFolder.h"

namespace platform {
namespace {

using test::kCameraWait;
using test::RecordingDelegate;

// Returns the default front wide-angle video device of a GStreamer-backed manager set up for a
// test pattern, for tests that build their own inputs from it.
std::shared_ptr<CaptureDevice> testPatternCamera() {
    CameraConfiguration configuration;
    configuration.camera = {VideoSourceKind::testPattern, ""};
    auto manager = CaptureDeviceManager::make(configuration, GStreamerVideoBackend::make());
    return manager->defaultDevice(CaptureDeviceType::builtInWideAngleCamera, MediaType::video,
                                  CaptureDevicePosition::front);
}

// A camera set up as the measurement screen sets it up: the front camera's input and a
// photo output in a session, and a preview layer on it.
struct Camera {
    // Members initialise in declaration order, so session and output exist before the constructor
    // body makes the layer on the session.
    std::shared_ptr<CaptureSession> session = std::make_shared<CaptureSession>();
    std::shared_ptr<CapturePhotoOutput> output = CapturePhotoOutput::make();
    std::shared_ptr<CaptureVideoPreviewLayer> layer;
    // runtimeError keeps the last error passed to the handler, and runtimeErrors counts them, so a
    // test can tell a failure was reported exactly once.
    std::optional<Error> runtimeError;
    int runtimeErrors = 0;

    Camera() {
        layer = CaptureVideoPreviewLayer::make(session);
        session->setRuntimeErrorHandler([this](const Error& error) {
            runtimeError = error;
            ++runtimeErrors;
        });
    }

    // ASSERT_TRUE in a void function only returns from it, so a failed step leaves the session
    // partly configured and the test goes on; the input and output are added inside one
    // configuration so they take effect together at commit.
    void setUp(VideoSourceDescription description) {
        CameraConfiguration configuration;
        configuration.camera = std::move(description);
        auto manager = CaptureDeviceManager::make(configuration, GStreamerVideoBackend::make());
        auto device = manager->defaultDevice(CaptureDeviceType::builtInWideAngleCamera,
                                             MediaType::video, CaptureDevicePosition::front);
        ASSERT_TRUE(device);
        auto input = CaptureDeviceInput::make(device);
        // make returns a result; on failure its error's description is printed with the assertion.
        ASSERT_TRUE(input) << input.error().description;
        session->beginConfiguration();
        ASSERT_TRUE(session->addInput(input.value()));
        ASSERT_TRUE(session->addOutput(output));
        session->commitConfiguration();
    }

    // Preview frames reach the layer through the main thread, so the main loop has to run for
    // currentFrame to change; false once kCameraWait passes with no frame.
    bool waitForFrame() {
        return RunLoop::main().runUntil([&] { return layer->currentFrame() != nullptr; },
                                        kCameraWait);
    }
    bool waitForRuntimeError() {
        return RunLoop::main().runUntil([&] { return runtimeErrors > 0; }, kCameraWait);
    }

    // Each call makes its own delegate, so a test can wait on each capture alone; automatic flash
    // is the only setting changed.
    std::shared_ptr<RecordingDelegate> capture() {
        auto delegate = std::make_shared<RecordingDelegate>();
        CapturePhotoSettings settings;
        settings.flashMode = FlashMode::automatic;
        output->capturePhoto(settings, delegate);
        return delegate;
    }
};

class CaptureSessionTest : public ::testing::Test {
protected:
    // Every call writes to the same face.jpg in the temporary folder, overwriting an earlier
    // image; that name is what test 208 looks for in the error.
    std::filesystem::path stillImage(int width, int height) {
        const auto file = folder_.path() / "face.jpg";
        test::writeQuadrantJpeg(file, width, height);
        return file;
    }

    // Ends the camera and waits until every capture has let its delegate go, so that no
    // call can follow.
    static void tearDown(Camera& camera, const std::shared_ptr<RecordingDelegate>& delegate) {
        // Assigning a fresh Camera drops this one's session, output and layer; a use count of 1
        // then means only the caller's pointer to the delegate is left.
        camera = Camera();
        EXPECT_TRUE(
            RunLoop::main().runUntil([&] { return delegate.use_count() == 1; }, kCameraWait));
    }

    bwtest::TemporaryFolder folder_{"bw-camera"};
};

struct StillSize {
    int width;
    int height;
};

// Runs the still-image test once per size below; 321x241 has an odd width and height.
class StillImagePhoto : public CaptureSessionTest,
                        public ::testing::WithParamInterface<StillSize> {};

INSTANTIATE_TEST_SUITE_P(Sizes, StillImagePhoto,
                         ::testing::Values(StillSize{640, 480}, StillSize{321, 241}));

// The preview frame and the photo both keep the image's size and its quadrant pattern, checked by
// expectQuadrants.
TEST_P(StillImagePhoto, PreviewShowsTheImageAndThePhotoIsItsJpeg) {
    const auto [width, height] = GetParam();
    Camera camera;
    camera.setUp({VideoSourceKind::stillImage, stillImage(width, height).string()});
    camera.session->startRunning();
    EXPECT_TRUE(camera.session->isRunning());
    ASSERT_TRUE(camera.waitForFrame());
    const auto& frame = *camera.layer->currentFrame();
    EXPECT_EQ(frame.width(), width);
    EXPECT_EQ(frame.height(), height);
    test::expectQuadrants(frame);

    auto delegate = camera.capture();
    ASSERT_TRUE(delegate->waitForCall());
    const auto call = delegate->call(0);
    EXPECT_FALSE(call.error) << call.error->description;
    // The photo callback comes on the camera queue, never the main thread.
    EXPECT_TRUE(call.onCameraQueue);
    EXPECT_FALSE(call.onMainThread);
    ASSERT_TRUE(call.data);
    auto photo = Image::decodeJpeg(*call.data);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->width(), width);
    EXPECT_EQ(photo->height(), height);
    test::expectQuadrants(*photo);

    tearDown(camera, delegate);
    // After teardown the count is still 1: no second callback followed the first.
    EXPECT_EQ(delegate->count(), 1u);
}

TEST_F(CaptureSessionTest, TestPatternRunsAndTakesPhotos) {
    Camera camera;
    camera.setUp({VideoSourceKind::testPattern, ""});
    camera.session->startRunning();
    ASSERT_TRUE(camera.waitForFrame());
    // Test-pattern frames are 1280 wide; the photos below check 1280x720.
    EXPECT_EQ(camera.layer->currentFrame()->width(), 1280);

    // Two captures queued back to back each end with a photo of their own.
    auto first = camera.capture();
    auto second = camera.capture();
    ASSERT_TRUE(first->waitForCall());
    ASSERT_TRUE(second->waitForCall());
    for (const auto& delegate : {first, second}) {
        ASSERT_TRUE(delegate->call(0).data);
        auto photo = Image::decodeJpeg(*delegate->call(0).data);
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->width(), 1280);
        EXPECT_EQ(photo->height(), 720);
    }
}

// The capture is asked for before any frame has arrived; it waits for the first one rather than
// failing.
TEST_F(CaptureSessionTest, CaptureRightAfterStartWaitsForTheFirstFrame) {
    Camera camera;
    camera.setUp({VideoSourceKind::stillImage, stillImage(200, 100).string()});
    camera.session->startRunning();
    auto delegate = camera.capture();
    ASSERT_TRUE(delegate->waitForCall());
    const auto call = delegate->call(0);
    // If data is missing, the assertion prints the error's description.
    ASSERT_TRUE(call.data) << call.error->description;
    auto photo = Image::decodeJpeg(*call.data);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->width(), 200);
}

// Three ways to have no photo: a configured session never started, a started session with no
// input, and an output in no session at all.
TEST_F(CaptureSessionTest, CaptureWithoutARunningSessionEndsOnceWithAnError) {
    Camera camera;
    camera.setUp({VideoSourceKind::testPattern, ""});
    auto notRunning = camera.capture();

    Camera startedWithoutInput;
    // Started before the output is added and with no input ever added.
    startedWithoutInput.session->startRunning();
    ASSERT_TRUE(startedWithoutInput.session->addOutput(startedWithoutInput.output));
    auto noInput = startedWithoutInput.capture();

    auto lonelyOutput = CapturePhotoOutput::make();
    auto noSession = std::make_shared<RecordingDelegate>();
    // Default settings; this output was never added to a session.
    lonelyOutput->capturePhoto({}, noSession);

    for (const auto& delegate : {notRunning, noInput, noSession}) {
        ASSERT_TRUE(delegate->waitForCall());
        const auto call = delegate->call(0);
        EXPECT_FALSE(call.data);
        ASSERT_TRUE(call.error);
        // Each of the three ends with an error mentioning "No photo", still on the camera queue.
        EXPECT_NE(call.error->description.find("No photo"), std::string::npos);
        EXPECT_TRUE(call.onCameraQueue);
    }
    tearDown(camera, notRunning);
    tearDown(startedWithoutInput, noInput);
    // Dropping the lonely output lets it release its delegate before the counts are checked.
    lonelyOutput.reset();
    EXPECT_EQ(notRunning->count(), 1u);
    EXPECT_EQ(noInput->count(), 1u);
    EXPECT_EQ(noSession->count(), 1u);
}

// The file exists when setUp runs but is removed before start, so the failure appears only once
// the session runs; the runtime error names the file and the session stops.
TEST_F(CaptureSessionTest, AFileGoneBeforeStartStopsTheSessionWithItsName) {
    Camera camera;
    const auto file = stillImage(64, 48);
    camera.setUp({VideoSourceKind::stillImage, file.string()});
    std::filesystem::remove(file);
    camera.session->startRunning();
    ASSERT_TRUE(camera.waitForRuntimeError());
    EXPECT_FALSE(camera.session->isRunning());
    EXPECT_NE(camera.runtimeError->description.find("face.jpg"), std::string::npos)
        << camera.runtimeError->description;

    auto delegate = camera.capture();
    ASSERT_TRUE(delegate->waitForCall());
    ASSERT_TRUE(delegate->call(0).error);
    // A capture on the failed session ends with a "camera failed" error rather than waiting.
    EXPECT_NE(delegate->call(0).error->description.find("camera failed"), std::string::npos);
    tearDown(camera, delegate);
    EXPECT_EQ(delegate->count(), 1u);
    // runtimeErrors is read from the fresh Camera the teardown put in place, so it is 0.
    EXPECT_EQ(camera.runtimeErrors, 0) << "a fresh camera after the teardown";
}

TEST_F(CaptureSessionTest, APipelineThatFailsWhileRunningEndsTheCaptureInFlightOnce) {
    Camera camera;
    const auto file = folder_.path() / "broken.jpg";
    // A file of repeated bytes under a .jpg name: setUp accepts it, and the pipeline fails only
    // once it runs.
    test::writeFile(file, std::vector<std::uint8_t>(4096, 0x5a));
    camera.setUp({VideoSourceKind::stillImage, file.string()});
    camera.session->startRunning();
    // Whether the failure or the request comes first, the capture ends once, with no photo.
    auto delegate = camera.capture();
    ASSERT_TRUE(camera.waitForRuntimeError());
    EXPECT_FALSE(camera.session->isRunning());
    ASSERT_TRUE(delegate->waitForCall());
    const auto call = delegate->call(0);
    EXPECT_FALSE(call.data);
    ASSERT_TRUE(call.error);
    // Ended by the failure itself, not by the wait for a frame running out.
    EXPECT_NE(call.error->description.find("camera failed"), std::string::npos)
        << call.error->description;
    EXPECT_TRUE(call.onCameraQueue);

    // Read before tearDown, which replaces the camera with a fresh one whose count starts at 0.
    const int runtimeErrors = camera.runtimeErrors;
    tearDown(camera, delegate);
    EXPECT_EQ(runtimeErrors, 1);
    EXPECT_EQ(delegate->count(), 1u);
}

TEST_F(CaptureSessionTest, EndingTheSessionWithACaptureInFlightEndsItOnceAndLetsGoOnMain) {
    Camera camera;
    camera.setUp({VideoSourceKind::stillImage, stillImage(320, 240).string()});
    camera.session->startRunning();
    auto delegate = camera.capture();
    // The destruction record outlives the delegate and notes how often and on which thread it was
    // destroyed.
    auto destruction = delegate->destruction();
    delegate.reset();  // the output keeps it until the capture has ended
    // Ending the session must end the capture in flight, which lets its delegate go; that happens
    // on this, the main, thread and only once.
    camera = Camera();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return destruction->done.load(); }, kCameraWait));
    EXPECT_EQ(destruction->calls, 1u);
    EXPECT_EQ(destruction->thread, std::this_thread::get_id());
}

// A capture on a stopped session ends with an error; after starting again a capture gets data, and
// neither stop nor start counts as a runtime error.
TEST_F(CaptureSessionTest, StopAndStartAgain) {
    Camera camera;
    camera.setUp({VideoSourceKind::testPattern, ""});
    camera.session->startRunning();
    ASSERT_TRUE(camera.waitForFrame());
    camera.session->stopRunning();
    EXPECT_FALSE(camera.session->isRunning());
    auto stopped = camera.capture();
    ASSERT_TRUE(stopped->waitForCall());
    EXPECT_TRUE(stopped->call(0).error);

    camera.session->startRunning();
    auto running = camera.capture();
    ASSERT_TRUE(running->waitForCall());
    EXPECT_TRUE(running->call(0).data);
    EXPECT_EQ(camera.runtimeErrors, 0);
}

TEST_F(CaptureSessionTest, InputsAndOutputsBelongToOneSession) {
    // Two inputs on the same device, to test that one session takes only one camera.
    auto device = testPatternCamera();
    auto first = CaptureDeviceInput::make(device);
    auto second = CaptureDeviceInput::make(device);
    ASSERT_TRUE(first && second);

    Camera camera;
    Camera other;
    // The layer has no connection until its session has an input.
    EXPECT_EQ(camera.layer->connection(), nullptr);
    EXPECT_FALSE(camera.session->canAddInput(nullptr));
    EXPECT_TRUE(camera.session->addInput(first.value()));
    EXPECT_NE(camera.layer->connection(), nullptr);
    EXPECT_FALSE(camera.session->canAddInput(second.value())) << "one camera per session";
    EXPECT_FALSE(camera.session->addInput(second.value()));
    EXPECT_FALSE(other.session->canAddInput(first.value())) << "already in a session";
    EXPECT_TRUE(other.session->addInput(second.value()));

    EXPECT_TRUE(camera.session->addOutput(camera.output));
    // A session takes one photo output; an output already in one session cannot join another.
    EXPECT_FALSE(camera.session->canAddOutput(CapturePhotoOutput::make()));
    EXPECT_FALSE(other.session->canAddOutput(camera.output));
    EXPECT_EQ(camera.session->inputs().size(), 1u);
    EXPECT_EQ(camera.session->outputs().size(), 1u);

    // Once its session is gone, an input may join another.
    camera = Camera();
    Camera third;
    EXPECT_TRUE(third.session->addInput(first.value()));
}

// The session is started with nothing in it; the input and output committed later start without
// another startRunning.
TEST_F(CaptureSessionTest, AnInputAddedToARunningSessionStartsAtCommit) {
    Camera camera;
    camera.session->startRunning();
    EXPECT_TRUE(camera.session->isRunning());
    auto input = CaptureDeviceInput::make(testPatternCamera());
    ASSERT_TRUE(input);
    camera.session->beginConfiguration();
    ASSERT_TRUE(camera.session->addInput(input.value()));
    ASSERT_TRUE(camera.session->addOutput(camera.output));
    camera.session->commitConfiguration();
    ASSERT_TRUE(camera.waitForFrame());
}

TEST_F(CaptureSessionTest, ThePreviewTakesFramesOnTheMainThreadUntilTheLayerGoes) {
    Camera camera;
    camera.setUp({VideoSourceKind::testPattern, ""});
    int changes = 0;
    bool offMain = false;
    const auto mainThread = std::this_thread::get_id();
    // Counts frame changes and notes any that come off the main thread.
    camera.layer->setFrameChangedHandler([&] {
        ++changes;
        offMain |= std::this_thread::get_id() != mainThread;
    });
    camera.session->startRunning();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return changes >= 3; }, kCameraWait));
    EXPECT_FALSE(offMain);

    // A second layer takes over; the first one's going does not stop it.
    auto second = CaptureVideoPreviewLayer::make(camera.session);
    camera.layer.reset();
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return second->currentFrame() != nullptr; }, kCameraWait));
}

// A camera whose frames the test hands to the session itself, as a streaming thread would.
// Its starts and stops run on the session's camera thread; a test may hold either there, as
// a slow device would, and waits for them as events.
class HandFedBackend final : public VideoSourceBackend {
public:
    // Each start and stop raises a begun counter, may block while its hold flag is set, then
    // raises a done counter; every change is signalled so waitFor can see it. The failure handler
    // is ignored.
    struct Source final : VideoSource {
        HandFedBackend& backend;
        explicit Source(HandFedBackend& owner) : backend(owner) {}
        Result<void> start(FrameHandler onFrame, FailureHandler) override {
            std::unique_lock lock(backend.mutex);
            ++backend.startsBegun;
            backend.changed.notify_all();
            // wait_for returns at the deadline too, so a hold never lasts past kCameraWait; the
            // start then completes anyway.
            backend.changed.wait_for(lock, std::chrono::duration<double>(kCameraWait),
                                     [&] { return !backend.holdStart; });
            // The frame handler is stored only after the hold ends, so feed returns false while a
            // start is held.
            backend.onFrame = std::move(onFrame);
            ++backend.startsDone;
            backend.changed.notify_all();
            return {};
        }
        void stop() override {
            std::unique_lock lock(backend.mutex);
            ++backend.stopsBegun;
            backend.changed.notify_all();
            backend.changed.wait_for(lock, std::chrono::duration<double>(kCameraWait),
                                     [&] { return !backend.holdStop; });
            // The handler is cleared only after a held stop is released, so frames can still be
            // fed while the stop is held, as test 531 does.
            backend.onFrame = nullptr;
            ++backend.stopsDone;
            backend.changed.notify_all();
        }
    };

    // Every description is accepted, and each makeSource gives a new source on this backend.
    Result<void> check(const VideoSourceDescription&) override { return {}; }
    Result<std::unique_ptr<VideoSource>> makeSource(const VideoSourceDescription&) override {
        return std::unique_ptr<VideoSource>(std::make_unique<Source>(*this));
    }

    // Hands a frame over as the running source's streaming thread; false when none runs.
    bool feed(std::shared_ptr<const VideoFrame> frame) {
        // The handler is copied under the lock and called outside it, so a handler that blocks
        // does not hold up starts or stops, which take the same lock.
        VideoSource::FrameHandler handler;
        {
            std::lock_guard lock(mutex);
            handler = onFrame;
        }
        if (handler) handler(std::move(frame));
        return static_cast<bool>(handler);
    }
    // Waits, without the main loop, until the camera thread has come so far.
    bool waitFor(const std::function<bool(const HandFedBackend&)>& reached) {
        std::unique_lock lock(mutex);
        // False if the condition is not reached within kCameraWait.
        return changed.wait_for(lock, std::chrono::duration<double>(kCameraWait),
                                [&] { return reached(*this); });
    }
    // Notifying wakes a start or stop held on the old flags so it can recheck them.
    void hold(bool starts, bool stops) {
        std::lock_guard lock(mutex);
        holdStart = starts;
        holdStop = stops;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool holdStart = false;
    bool holdStop = false;
    int startsBegun = 0;
    int startsDone = 0;
    int stopsBegun = 0;
    int stopsDone = 0;
    VideoSource::FrameHandler onFrame;
};

// A session on the hand-fed camera with a preview layer.
struct HandFedCamera {
    // The backend is made first because the constructor hands it to the manager; the layer follows
    // the session it is made on.
    std::shared_ptr<HandFedBackend> backend = std::make_shared<HandFedBackend>();
    std::shared_ptr<CaptureSession> session = std::make_shared<CaptureSession>();
    std::shared_ptr<CaptureVideoPreviewLayer> layer = CaptureVideoPreviewLayer::make(session);

    HandFedCamera() {
        CameraConfiguration configuration;
        configuration.camera = {VideoSourceKind::testPattern, ""};
        // The description says test pattern, but the manager makes its sources from the hand-fed
        // backend, whose check and makeSource ignore it.
        auto device = CaptureDeviceManager::make(configuration, backend)
                          ->defaultDevice(CaptureDeviceType::builtInWideAngleCamera,
                                          MediaType::video, CaptureDevicePosition::front);
        auto input = CaptureDeviceInput::make(device);
        // EXPECT rather than ASSERT, as this is a constructor; the session gets no output here.
        EXPECT_TRUE(input && session->addInput(input.value()));
    }
};

// Runs the main loop until what has been posted to it so far has run: a frame handed over
// before has then reached the main thread, or was let go there.
bool runPostedSoFar() {
    bool passed = false;
    DispatchQueue::main().async([&] { passed = true; });
    return RunLoop::main().runUntil([&] { return passed; }, kCameraWait);
}

// A 4x2 frame of one grey level, over pixels of its own. Its rows are padded to 16 bytes, and
// the padding differs from frame to frame: it is no part of the picture.
std::shared_ptr<const VideoFrame> greyFrame(std::uint8_t level) {
    // The static counter gives each frame new bytes at offset 12 of each 16-byte row (indices 12
    // and 28), which the preview must ignore when it compares pictures; the counter wraps after
    // 255.
    static std::uint8_t padding = 0;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(32, level);
    for (std::size_t end : {12u, 28u}) (*pixels)[end] = ++padding;
    // The vector's shared pointer goes in with its data pointer, so the frame can keep the buffer
    // it points into.
    return std::make_shared<const VideoFrame>(4, 2, 16, pixels->data(), pixels);
}

TEST_F(CaptureSessionTest, ThePreviewShowsAFrameOnlyWhenItsPictureChanged) {
    HandFedCamera camera;
    auto& [backend, session, layer] = camera;
    std::vector<std::shared_ptr<const VideoFrame>> shown;
    layer->setFrameChangedHandler([&] { shown.push_back(layer->currentFrame()); });
    session->startRunning();
    // Waits until the source has started and stored its handler, so the first feed reaches the
    // session.
    ASSERT_TRUE(backend->waitFor([](auto& b) { return b.startsDone == 1; }));

    // Each frame is handed over once the one before it has reached the main thread.
    auto hand = [&](std::shared_ptr<const VideoFrame> frame) {
        ASSERT_TRUE(backend->feed(std::move(frame)));
        ASSERT_TRUE(runPostedSoFar());
    };
    struct Step {
        const char* what;
        std::shared_ptr<const VideoFrame> frame;
        bool shows;
    };
    auto first = greyFrame(10);
    // A frame shows only when its picture differs from the last one shown; a 2x2 frame over the
    // first frame's bytes is a different size and shows.
    const Step steps[] = {
        {"the first frame", first, true},
        {"the same frame again", first, false},
        {"the same picture in other pixels", greyFrame(10), false},
        {"another picture", greyFrame(11), true},
        {"a picture of another size",
         std::make_shared<const VideoFrame>(2, 2, 16, first->data(), first), true},
    };
    std::size_t expected = 0;
    for (const auto& step : steps) {
        hand(step.frame);
        expected += step.shows;
        EXPECT_EQ(shown.size(), expected) << step.what;
    }
    // The last frame shown is the 2x2 one.
    EXPECT_EQ(shown.back(), steps[4].frame);

    // A session started again shows its first frame, though it is the picture shown last.
    session->stopRunning();
    session->startRunning();
    ASSERT_TRUE(backend->waitFor([](auto& b) { return b.startsDone == 2; }));
    hand(steps[4].frame);
    EXPECT_EQ(shown.size(), expected + 1);
}

// A device that is slow to start or to stop holds up the camera thread, never the main thread;
// what the session was last told wins, and nothing of an old start shows.
TEST_F(CaptureSessionTest, AStopWhileTheStartIsUnderWayStopsTheSourceOnceItHasStarted) {
    HandFedCamera camera;
    auto& [backend, session, layer] = camera;
    int errors = 0;
    session->setRuntimeErrorHandler([&](const Error&) { ++errors; });
    auto output = CapturePhotoOutput::make();
    ASSERT_TRUE(session->addOutput(output));

    // Holds the start on the camera thread while the main thread goes on to capture and stop.
    backend->hold(true, false);
    session->startRunning();
    ASSERT_TRUE(backend->waitFor([](auto& b) { return b.startsBegun == 1; }));
    // Succeeds at once only if the held start is still unfinished while the main thread has come
    // this far.
    EXPECT_TRUE(backend->waitFor([](auto& b) { return b.startsDone == 0; }))
        << "the start runs on the camera thread while the main thread goes on";
    auto delegate = std::make_shared<RecordingDelegate>();
    output->capturePhoto({}, delegate);
    // The stop returns with the session not running although the start is still held, and the
    // waiting capture ends with an error.
    session->stopRunning();
    EXPECT_FALSE(session->isRunning());
    ASSERT_TRUE(delegate->waitForCall());
    EXPECT_TRUE(delegate->call(0).error) << "the capture waiting for a first frame ends";

    // Releasing the hold lets the start finish; the session then stops the source, and no frame of
    // that start reaches the layer.
    backend->hold(false, false);
    ASSERT_TRUE(backend->waitFor([](auto& b) { return b.stopsDone == 1; }));
    // After the stop the source's handler is cleared, so feed finds nothing to call.
    EXPECT_FALSE(backend->feed(greyFrame(1))) << "the started source was stopped";
    ASSERT_TRUE(runPostedSoFar());
    EXPECT_EQ(layer->currentFrame(), nullptr);
    EXPECT_EQ(errors, 0);

    // Started again, it runs.
    session->startRunning();
    ASSERT_TRUE(backend->waitFor([](auto& b) { return b.startsDone == 2; }));
    ASSERT_TRUE(backend->feed(greyFrame(2)));
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return layer->currentFrame() != nullptr; }, kCameraWait));
}

TEST_F(CaptureSessionTest, ASessionLetGoWhileItsSourceStopsShowsNoFrameOfIt) {
    HandFedCamera camera;
    auto& [backend, session, layer] = camera;
    int shown = 0;
    layer->setFrameChangedHandler([&] { ++shown; });
    session->startRunning();
    ASSERT_TRUE(backend->waitFor([](auto& b) { return b.startsDone == 1; }));
    ASSERT_TRUE(backend->feed(greyFrame(1)));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return shown == 1; }, kCameraWait));

    // The stop will be held, so the source goes on taking frames after the session is dropped.
    backend->hold(false, true);
    layer.reset();
    session.reset();
    // Dropping the session began a stop on the camera thread, which is still held.
    ASSERT_TRUE(backend->waitFor([](auto& b) { return b.stopsBegun == 1 && b.stopsDone == 0; }));
    // The streaming thread still delivers while the device stops.
    EXPECT_TRUE(backend->feed(greyFrame(2)));
    ASSERT_TRUE(runPostedSoFar());
    backend->hold(false, false);
    ASSERT_TRUE(backend->waitFor([](auto& b) { return b.stopsDone == 1; }));
    // Only the frame from before the session was dropped was ever shown.
    EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace platform
