/*
 * Runs a camera screen: a live preview of a capture session over a bar with shutter and cancel
 * buttons. viewWillAppear configures the session once and starts it, and viewDidDisappear stops
 * it. A shutter press asks the photo output for a JPEG through a helper delegate, which decodes it
 * and returns to the main thread, where photoTaken hands the image to the delegate or dismisses.
 * Three flags, hasFinished_, isTakingPicture_ and cameraError_, with whether the session runs,
 * decide which buttons are enabled, and each path that changes them calls updateButtons.
 */
#include "platform/ui/ImagePickerController.h"

#include <algorithm>
#include <cerrno>

#include "platform/core/DispatchQueue.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureDeviceManager.h"
#include "platform/media/CapturePhotoOutput.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/CaptureVideoPreviewLayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/VideoPreviewLayer.h"

namespace platform::ui {

namespace {

// Sizes in points of the bottom bar and its buttons; kMargin insets the cancel button and the
// message label from the sides.
constexpr double kControlBarHeight = 120;
constexpr double kShutterSize = 72;
constexpr double kCancelWidth = 96;
constexpr double kCancelHeight = 44;
constexpr double kMargin = 20;

// The built-in wide-angle video camera at any position, or null when the manager has none.
std::shared_ptr<CaptureDevice> cameraOf(CaptureDeviceManager& cameras) {
    return cameras.defaultDevice(CaptureDeviceType::builtInWideAngleCamera, MediaType::video,
                                 CaptureDevicePosition::unspecified);
}

}  // namespace

// Takes the photo output's answer on the camera queue, decodes it there, and hands the
// picture to the picker on the main thread. It holds the picker weakly: a picker that has
// gone gets nothing.
class ImagePickerPhotoCapture final : public CapturePhotoCaptureDelegate {
public:
    explicit ImagePickerPhotoCapture(std::weak_ptr<ImagePickerController> picker)
        : picker_(std::move(picker)) {}

    void didFinishProcessingPhoto(CapturePhotoOutput&, const CapturePhoto& photo,
                                  const std::optional<Error>& error) override {
        // A failed capture (the session stopped, no frame in time) brings no picture.
        std::shared_ptr<const Image> image;
        // Only a frame with JPEG data and no error is decoded; a decode failure also leaves image
        // null, which photoTaken treats as a miss the person may retry.
        if (const auto& jpeg = photo.fileDataRepresentation(); jpeg && !error) {
            if (auto decoded = Image::decodeJpeg(*jpeg)) {
                image = std::make_shared<const Image>(std::move(*decoded));
            }
        }
        // The picker is locked, and so may be let go, only on the main thread.
        DispatchQueue::main().async([picker = picker_, image] {
            if (auto strong = picker.lock()) strong->photoTaken(image);
        });
    }

private:
    std::weak_ptr<ImagePickerController> picker_;
};

bool ImagePickerController::isSourceTypeAvailable(
    ImagePickerSourceType type, const std::shared_ptr<CaptureDeviceManager>& cameras) {
    // Only the camera source is supported; it counts as available when a default camera exists and
    // can be opened for capture now.
    if (type != ImagePickerSourceType::camera || !cameras) return false;
    auto camera = cameraOf(*cameras);
    return camera && cameras->openForCapture(*camera).ok();
}

// The session and photo output exist from construction, but no input is attached until
// configureSession runs.
ImagePickerController::ImagePickerController(std::shared_ptr<CaptureDeviceManager> cameras)
    : cameras_(std::move(cameras)),
      session_(std::make_shared<CaptureSession>()),
      photoOutput_(CapturePhotoOutput::make()) {}

// Stops the camera so the session does not keep running after the picker.
ImagePickerController::~ImagePickerController() { session_->stopRunning(); }

// These accessors load the view first, so they return the members that loadView creates.
const std::shared_ptr<VideoPreviewLayer>& ImagePickerController::previewLayer() {
    loadViewIfNeeded();
    return previewLayer_;
}

const std::shared_ptr<Button>& ImagePickerController::shutterButton() {
    loadViewIfNeeded();
    return shutterButton_;
}

const std::shared_ptr<Button>& ImagePickerController::cancelButton() {
    loadViewIfNeeded();
    return cancelButton_;
}

void ImagePickerController::loadView() {
    // Sized to the main screen, which is empty with no application; viewWillAppear lays the view
    // out again.
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->setBackgroundColor(Color::black());

    previewView_ = std::make_shared<View>();
    previewView_->setBackgroundColor(Color::black());
    previewView_->setClipsToBounds(true);
    auto preview = CaptureVideoPreviewLayer::make(session_);
    preview->setVideoGravity(VideoGravity::resizeAspect);
    previewLayer_ = std::make_shared<VideoPreviewLayer>(std::move(preview));
    // Inserted at index 0 so the preview draws beneath any other sublayer of the preview view.
    previewView_->layer().insertSublayer(previewLayer_, 0);
    root->addSubview(previewView_);

    messageLabel_ = std::make_shared<Label>();
    messageLabel_->setText("Camera unavailable");
    messageLabel_->setTextColor(Color::white());
    messageLabel_->setTextAlignment(TextAlignment::center);
    // Shown only once cameraFailed runs.
    messageLabel_->setHidden(true);
    root->addSubview(messageLabel_);

    controlBar_ = std::make_shared<View>();
    controlBar_->setBackgroundColor(Color::rgba(0, 0, 0, 0.8));
    root->addSubview(controlBar_);

    cancelButton_ = std::make_shared<Button>();
    cancelButton_->setTitle("Cancel");
    cancelButton_->setTitleColor(Color::white());
    controlBar_->addSubview(cancelButton_);

    // A white disc in a grey ring, as cameras draw their shutter.
    shutterButton_ = std::make_shared<Button>();
    shutterButton_->setBackgroundColor(Color::white());
    // Half the side turns the square button into a circle.
    shutterButton_->layer().setCornerRadius(kShutterSize / 2);
    shutterButton_->layer().setBorderWidth(6);
    shutterButton_->layer().setBorderColor(Color::lightGray());
    controlBar_->addSubview(shutterButton_);

    // The actions hold the picker weakly; its buttons live in its own view.
    std::weak_ptr<ImagePickerController> weak = weakSelf<ImagePickerController>();
    shutterButton_->addAction(ControlEvent::touchUpInside, [weak](Control&) {
        if (auto picker = weak.lock()) picker->shutterPressed();
    });
    cancelButton_->addAction(ControlEvent::touchUpInside, [weak](Control&) {
        if (auto picker = weak.lock()) picker->cancelPressed();
    });

    // layout and updateButtons need the members created above; updateButtons leaves the shutter
    // off here because the session is not running yet.
    setView(root);
    layout();
    updateButtons();
}

void ImagePickerController::layout() {
    const Rect bounds = view()->bounds();
    // The bar takes the bottom 120 points: on a 375 by 812 view barTop is 692, the preview is 375
    // by 692 and the bar 375 by 120. A view shorter than the bar gives barTop 0 and a bar of the
    // full height.
    const double barTop = std::max(0.0, bounds.height() - kControlBarHeight);
    previewView_->setFrame({0, 0, bounds.width(), barTop});
    previewLayer_->setFrame(previewView_->bounds());
    messageLabel_->setFrame(
        {kMargin, barTop / 2 - 20, std::max(0.0, bounds.width() - 2 * kMargin), 40});
    controlBar_->setFrame({0, barTop, bounds.width(), bounds.height() - barTop});
    // The bar's vertical centre, 60 in that example, so the 72-point shutter sits 24 points below
    // the bar's top at x 151.5, and the cancel button 38 points below it.
    const double middle = (bounds.height() - barTop) / 2;
    shutterButton_->setFrame({bounds.width() / 2 - kShutterSize / 2, middle - kShutterSize / 2,
                              kShutterSize, kShutterSize});
    cancelButton_->setFrame({kMargin, middle - kCancelHeight / 2, kCancelWidth, kCancelHeight});
}

Result<void> ImagePickerController::configureSession() {
    // Once configured, later calls succeed at once, so reappearing never adds the input twice.
    if (isConfigured_) return {};
    if (!cameras_) return Error{ENODEV, "No camera manager was given to the image picker."};
    auto camera = cameraOf(*cameras_);
    if (!camera) return Error{ENODEV, "No camera is configured."};
    auto input = CaptureDeviceInput::make(camera);
    if (!input) return input.error();
    session_->beginConfiguration();
    session_->setSessionPreset(SessionPreset::photo);
    // The output is added only after the input was; both changes sit in one configuration block,
    // which is committed even when an add fails.
    const bool added = session_->addInput(input.value()) && session_->addOutput(photoOutput_);
    session_->commitConfiguration();
    // A failed add leaves the picker unconfigured and reports EBUSY.
    if (!added) return Error{EBUSY, "The camera could not be added to the image picker's session."};
    isConfigured_ = true;
    return {};
}

void ImagePickerController::viewWillAppear(bool) {
    // A reappearing picker may deliver a picture again.
    hasFinished_ = false;
    layout();
    // While a camera error is recorded the session is not started, the message stays visible and
    // the shutter stays off.
    if (!cameraError_) {
        if (auto configured = configureSession(); !configured) {
            cameraFailed(configured.error());
        } else {
            // The handler holds the picker weakly, so the session does not keep its picker alive.
            session_->setRuntimeErrorHandler(
                [weak = weakSelf<ImagePickerController>()](const Error& error) {
                    if (auto picker = weak.lock()) picker->cameraFailed(error);
                });
            session_->startRunning();
        }
    }
    updateButtons();
}

void ImagePickerController::viewDidDisappear(bool) {
    // A capture in flight is dropped here; if its answer still arrives, photoTaken ignores it
    // because the picker has disappeared.
    session_->stopRunning();
    isTakingPicture_ = false;
    updateButtons();
}

void ImagePickerController::cameraFailed(const Error& error) {
    cameraError_ = error;
    session_->stopRunning();
    if (messageLabel_) messageLabel_->setHidden(false);
    updateButtons();
}

void ImagePickerController::updateButtons() {
    if (!shutterButton_) return;
    // The shutter is on only for a running session with no error, no picture pending and no result
    // delivered.
    shutterButton_->setEnabled(!hasFinished_ && !isTakingPicture_ && !cameraError_ &&
                               session_->isRunning());
    // Cancel stays usable while a picture is being taken.
    cancelButton_->setEnabled(!hasFinished_);
}

void ImagePickerController::shutterPressed() {
    // The same conditions that enable the shutter, checked again here.
    if (hasFinished_ || isTakingPicture_ || cameraError_ || !session_->isRunning()) return;
    isTakingPicture_ = true;
    updateButtons();
    CapturePhotoSettings settings;
    settings.codec = VideoCodecType::jpeg;
    // The helper holds the picker only weakly, so a picker released before the photo returns gets
    // nothing.
    photoOutput_->capturePhoto(
        settings, std::make_shared<ImagePickerPhotoCapture>(weakSelf<ImagePickerController>()));
}

void ImagePickerController::photoTaken(std::shared_ptr<const Image> image) {
    isTakingPicture_ = false;
    // Cancelled meanwhile, or gone off screen: the picture is not wanted any more.
    if (hasFinished_ || appearance() == Appearance::disappeared) {
        updateButtons();
        return;
    }
    if (!image) {
        // A person may press the shutter again; a camera that failed has reached
        // cameraFailed through the session and keeps the shutter off.
        updateButtons();
        return;
    }
    // From here the picker has finished: both buttons go off and a later cancel does nothing.
    hasFinished_ = true;
    updateButtons();
    if (delegate.didFinishPickingMedia) {
        // A copy of the callback runs, so the delegate may replace or clear didFinishPickingMedia
        // from inside it.
        auto call = delegate.didFinishPickingMedia;
        call(*this, ImagePickerMediaInfo{std::move(image)});
    } else {
        // Without a delegate callback the picker dismisses itself.
        dismiss(true);
    }
}

void ImagePickerController::cancelPressed() {
    // A second cancel, or one after a picture was delivered, is ignored.
    if (hasFinished_) return;
    hasFinished_ = true;
    updateButtons();
    // The delegate dismisses the picker, which may let it go: not from inside the button's
    // own action.
    DispatchQueue::main().async([weak = weakSelf<ImagePickerController>()] {
        auto picker = weak.lock();
        if (!picker) return;
        if (picker->delegate.didCancel) {
            // Called through a copy for the same reason as didFinishPickingMedia.
            auto call = picker->delegate.didCancel;
            call(*picker);
        } else {
            picker->dismiss(true);
        }
    });
}

}  // namespace platform::ui
