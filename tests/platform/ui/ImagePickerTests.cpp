/*
 * Tests the image picker with its camera source. A capture device manager on a GStreamer backend
 * supplies the camera: a still JPEG written to a temporary folder, a test pattern, a missing
 * device or none. The fixture presents the picker over a home screen and waits out the animation.
 * A PickerRecord attached as delegate counts finishes and cancels, keeps the picture, notes
 * whether every callback ran on the test's main thread, and dismisses the picker as a presenting
 * screen would. Tests cover availability, the error state, taking a picture, cancelling, and how
 * the session stops and starts as the picker is dismissed, let go or shown again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/gst/GStreamerVideoBackend.h"
#include "platform/media/CaptureDeviceManager.h"
#include "platform/media/CapturePhotoOutput.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/CaptureVideoPreviewLayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/VideoPreviewLayer.h"
#include "tests/platform/media/CameraTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/TemporaryFolder.h"

namespace platform::ui {
namespace {

using platform::test::kCameraWait;

// What the picker's delegate heard, and on which thread. It dismisses the picker, as the
// presenting screen does.
struct PickerRecord {
    int finished = 0;
    int cancelled = 0;
    std::shared_ptr<const Image> image;
    // Stays true only while every callback runs on the thread that called attach.
    bool allOnMainThread = true;

    // Callbacks capture the record, not the picker, and act on the picker they are given, so the
    // record holds no reference to the picker.
    static std::shared_ptr<PickerRecord> attach(ImagePickerController& picker) {
        auto record = std::make_shared<PickerRecord>();
        // attach runs on the test thread, which drives the main run loop, so this id stands for
        // the main thread.
        const auto mainThread = std::this_thread::get_id();
        picker.delegate.didFinishPickingMedia =
            [record, mainThread](ImagePickerController& picker, const ImagePickerMediaInfo& info) {
                ++record->finished;
                // Keeps only the original image of the picked media.
                record->image = info.originalImage;
                record->allOnMainThread &= std::this_thread::get_id() == mainThread;
                picker.dismiss(true);
            };
        picker.delegate.didCancel = [record, mainThread](ImagePickerController& picker) {
            ++record->cancelled;
            record->allOnMainThread &= std::this_thread::get_id() == mainThread;
            picker.dismiss(true);
        };
        return record;
    }
};

class ImagePickerTest : public test::UiTest {
protected:
    void SetUp() override {
        home = screen("home");
        showMainWindow(home);
    }

    // Every manager here uses the GStreamer backend with only the camera source set.
    std::shared_ptr<CaptureDeviceManager> cameras(VideoSourceDescription camera) {
        CameraConfiguration configuration;
        configuration.camera = std::move(camera);
        return CaptureDeviceManager::make(configuration, GStreamerVideoBackend::make());
    }
    // Writes a JPEG of the given size, later checked with expectQuadrants, and uses it as the
    // camera's still source.
    std::shared_ptr<CaptureDeviceManager> stillImageCameras(int width, int height) {
        const auto file = folder.path() / "face.jpg";
        platform::test::writeQuadrantJpeg(file, width, height);
        return cameras({VideoSourceKind::stillImage, file.string()});
    }

    // Presented by the screen, animated, and shown once the animation is over.
    std::shared_ptr<ImagePickerController> present(std::shared_ptr<CaptureDeviceManager> with) {
        auto picker = std::make_shared<ImagePickerController>(std::move(with));
        picker->setSourceType(ImagePickerSourceType::camera);
        EXPECT_TRUE(home->present(picker, true));
        // One second outlasts the presentation animation, after which the port reports this picker
        // as shown.
        runFor(1);
        EXPECT_EQ(port.imagePicker(), picker);
        return picker;
    }

    // Runs the main loop until the preview layer has a frame, returning false if kCameraWait
    // passes first.
    static bool waitForLivePicture(ImagePickerController& picker) {
        return RunLoop::main().runUntil(
            [&] { return picker.previewLayer()->preview()->currentFrame() != nullptr; },
            kCameraWait);
    }

    // Holds each test's JPEG files.
    bwtest::TemporaryFolder folder{"bw-picker"};
    std::shared_ptr<test::RecordingController> home;
};

// --- Availability ---

TEST_F(ImagePickerTest, TheCameraIsAvailableOnlyWhenItOpens) {
    // A real still image; the refused case points at it too, so only the forced denial makes that
    // camera unavailable.
    const auto file = folder.path() / "face.jpg";
    platform::test::writeQuadrantJpeg(file, 64, 48);
    struct Case {
        const char* name;
        std::shared_ptr<CaptureDeviceManager> cameras;
        bool available;
    };
    CameraConfiguration refused;
    refused.camera = {VideoSourceKind::stillImage, file.string()};
    refused.forcedVideoAuthorization = AuthorizationStatus::denied;
    const Case cases[] = {
        {"no camera manager", nullptr, false},
        {"no camera configured", cameras({VideoSourceKind::none, ""}), false},
        {"missing image file",
         cameras({VideoSourceKind::stillImage, (folder.path() / "missing.jpg").string()}), false},
        {"missing device", cameras({VideoSourceKind::v4l2Device, "/dev/video-bw-missing"}), false},
        {"access refused", CaptureDeviceManager::make(refused, GStreamerVideoBackend::make()),
         false},
        {"still image", cameras({VideoSourceKind::stillImage, file.string()}), true},
        {"test pattern", cameras({VideoSourceKind::testPattern, ""}), true},
    };
    // A null manager, no source, a missing file or device, or denied access all count as
    // unavailable; only a source that opens is available.
    for (const auto& c : cases) {
        EXPECT_EQ(
            ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera, c.cameras),
            c.available)
            << c.name;
    }
}

TEST_F(ImagePickerTest, WithoutACameraThePickerSaysSoAndCanOnlyBeCancelled) {
    auto picker = present(cameras({VideoSourceKind::none, ""}));
    auto record = PickerRecord::attach(*picker);
    // A missing camera shows as an error: the session never runs and the shutter is off.
    ASSERT_TRUE(picker->cameraError());
    EXPECT_FALSE(picker->captureSession()->isRunning());
    EXPECT_FALSE(picker->shutterButton()->isEnabled());

    // With the shutter off, the port refuses the picture with a reason that mentions the missing
    // camera.
    auto taken = port.takePicture();
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().description.find("No camera"), std::string::npos)
        << taken.error().description;
    // What a person sees instead of the picture.
    bool saysSo = false;
    // Looks for a subview showing "Camera unavailable" that is also on screen.
    for (const auto& view : picker->view()->subviews()) {
        if (port.shownText(*view) == "Camera unavailable" && port.isOnScreen(*view)) saysSo = true;
    }
    EXPECT_TRUE(saysSo);

    // Cancelling still works, and after the dismissal the delegate has heard exactly one cancel.
    ASSERT_TRUE(port.cancelImagePicker());
    runFor(1);
    EXPECT_EQ(record->cancelled, 1);
    EXPECT_EQ(record->finished, 0);
    EXPECT_FALSE(port.imagePicker());
}

// --- Taking a picture ---

struct StillSize {
    int width;
    int height;
};

class ShutterTest : public ImagePickerTest, public ::testing::WithParamInterface<StillSize> {};

// Names each instance by its size, such as "640x480"; the second size is odd in both sides and
// taller than wide.
INSTANTIATE_TEST_SUITE_P(Sizes, ShutterTest,
                         ::testing::Values(StillSize{640, 480}, StillSize{241, 321}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST_P(ShutterTest, GivesTheStillImagesPictureOnTheMainThread) {
    const auto [width, height] = GetParam();
    auto picker = present(stillImageCameras(width, height));
    auto record = PickerRecord::attach(*picker);
    EXPECT_FALSE(picker->cameraError());
    EXPECT_TRUE(picker->captureSession()->isRunning());

    // The live picture is the camera's, in the preview layer of the picker's view.
    ASSERT_TRUE(waitForLivePicture(*picker));
    // The preview frame has the still's exact size.
    const auto& frame = *picker->previewLayer()->preview()->currentFrame();
    EXPECT_EQ(frame.width(), width);
    EXPECT_EQ(frame.height(), height);
    EXPECT_EQ(picker->previewLayer()->view()->window(), picker->view()->window());
    // The preview draws from the picker's own capture session.
    EXPECT_EQ(picker->previewLayer()->preview()->session(), picker->captureSession());

    ASSERT_TRUE(port.takePicture());
    // One picture per picker: the shutter is off while it is taken.
    EXPECT_FALSE(port.takePicture());
    // The capture ends asynchronously, so the loop runs until the delegate hears of it or
    // kCameraWait passes.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return record->finished > 0; }, kCameraWait));
    ASSERT_TRUE(record->image);
    EXPECT_EQ(record->image->width(), width);
    EXPECT_EQ(record->image->height(), height);
    // The quadrants survive the capture, so the picture is the still's own and not merely the
    // right size.
    platform::test::expectQuadrants(*record->image);
    EXPECT_TRUE(record->allOnMainThread);

    // The delegate dismissed it: the picker goes and its camera stops.
    runFor(1);
    EXPECT_FALSE(port.imagePicker());
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_FALSE(picker->captureSession()->isRunning());
    EXPECT_EQ(record->finished, 1);
    EXPECT_EQ(record->cancelled, 0);
}

// --- Cancelling ---

TEST_F(ImagePickerTest, CancelReachesTheDelegateOnTheNextTurnAndStopsTheCamera) {
    auto picker = present(stillImageCameras(64, 48));
    auto record = PickerRecord::attach(*picker);
    ASSERT_TRUE(waitForLivePicture(*picker));

    ASSERT_TRUE(port.cancelImagePicker());
    EXPECT_EQ(record->cancelled, 0);  // not from inside the button's action
    // The shutter goes off at once, before the delegate hears anything.
    EXPECT_FALSE(picker->shutterButton()->isEnabled());
    EXPECT_FALSE(port.takePicture());
    // A short run of the loop is enough to deliver the cancel posted for the next turn.
    runFor(0.01);
    EXPECT_EQ(record->cancelled, 1);
    EXPECT_TRUE(record->allOnMainThread);
    runFor(1);
    EXPECT_FALSE(port.imagePicker());
    EXPECT_FALSE(picker->captureSession()->isRunning());
    EXPECT_EQ(record->finished, 0);
    EXPECT_EQ(record->cancelled, 1);
}

TEST_F(ImagePickerTest, WithoutADelegateThePickerDismissesItself) {
    // No delegate is attached, so cancelling alone dismisses the picker.
    auto picker = present(stillImageCameras(64, 48));
    ASSERT_TRUE(port.cancelImagePicker());
    runFor(1);
    EXPECT_FALSE(port.imagePicker());

    // Reassigning lets the first picker go; with the second one, a taken picture also ends in
    // dismissal, which waits on the asynchronous capture.
    picker = present(stillImageCameras(64, 48));
    ASSERT_TRUE(waitForLivePicture(*picker));
    ASSERT_TRUE(port.takePicture());
    EXPECT_TRUE(
        RunLoop::main().runUntil([&] { return port.imagePicker() == nullptr; }, kCameraWait));
}

// --- When the picker goes ---

TEST_F(ImagePickerTest, APickerLetGoStopsItsCameraAndAnswersNothing) {
    auto picker = present(stillImageCameras(64, 48));
    auto record = PickerRecord::attach(*picker);
    ASSERT_TRUE(waitForLivePicture(*picker));
    // Weak references show what goes with the picker: its session and controller at once, the
    // photo output only later.
    std::weak_ptr<CaptureSession> session = picker->captureSession();
    ASSERT_EQ(picker->captureSession()->outputs().size(), 1u);
    std::weak_ptr<CapturePhotoOutput> output = picker->captureSession()->outputs().front();
    std::weak_ptr<ImagePickerController> gone = picker;

    // Dismissed by its screen while the picture is being taken, and let go.
    ASSERT_TRUE(port.takePicture());
    // Dismissed without animation and released while the capture is still under way.
    home->dismiss(false);
    picker.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(session.expired());
    // The capture ends on the camera queue either way (the output goes once it has
    // answered); the answer finds no picker.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return output.expired(); }, kCameraWait));
    // Any answer has arrived by now, and neither callback ran.
    runFor(1);
    EXPECT_EQ(record->finished, 0);
    EXPECT_EQ(record->cancelled, 0);
    // No picker is shown, so there is nothing to take a picture with.
    EXPECT_FALSE(port.takePicture());
}

TEST_F(ImagePickerTest, AKeptPickerStopsItsCameraWhenDismissedAndStartsItAgainWhenShown) {
    auto cameraManager = stillImageCameras(64, 48);
    auto picker = present(cameraManager);
    ASSERT_TRUE(waitForLivePicture(*picker));
    // Dismissing the kept picker with animation stops its session once the transition ends.
    home->dismiss(true);
    runFor(1);
    EXPECT_FALSE(picker->captureSession()->isRunning());

    // Presenting it again without animation starts the session and turns the shutter back on at
    // once.
    ASSERT_TRUE(home->present(picker, false));
    EXPECT_TRUE(picker->captureSession()->isRunning());
    EXPECT_TRUE(picker->shutterButton()->isEnabled());
}

}  // namespace
}  // namespace platform::ui
