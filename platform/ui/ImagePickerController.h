#pragma once
// Takes a picture with the camera for a screen: a capture screen with the live picture, a
// shutter button and a cancel button. The screen presents it and dismisses it from the
// delegate, which gets the picture or the cancel on the main thread. The camera is the one
// of the application's camera manager, which the presenting screen hands over; the capture
// session runs while the picker shows and stops when it goes.
//
//     if (!ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera, cameras))
//         return;
//     auto picker = std::make_shared<ImagePickerController>(cameras);
//     picker->setSourceType(ImagePickerSourceType::camera);
//     picker->delegate.didFinishPickingMedia = [weak](ImagePickerController& picker,
//                                                     const ImagePickerMediaInfo& info) {...};
//     present(picker, true);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/media/Image.h"
#include "platform/ui/ViewController.h"

namespace platform {
class CaptureDeviceManager;
class CapturePhotoOutput;
class CaptureSession;
}  // namespace platform

namespace platform::ui {

class Button;
class ImagePickerController;
class Label;
class VideoPreviewLayer;

// Where pictures come from; here only the camera.
enum class ImagePickerSourceType { camera };

// What was picked.
struct ImagePickerMediaInfo {
    // The picture as the camera took it; null when there is none.
    std::shared_ptr<const Image> originalImage;
};

// Single listeners; capture the screen weakly. An unset one dismisses the picker, animated.
struct ImagePickerControllerDelegate {
    std::function<void(ImagePickerController&, const ImagePickerMediaInfo&)> didFinishPickingMedia;
    std::function<void(ImagePickerController&)> didCancel;
};

class BW_EXPORT ImagePickerController : public ViewController {
public:
    // Whether the source can give pictures now: for the camera, whether the manager has a
    // camera that opens (access granted and the device or file there). Asking opens it, so
    // it counts as a use of the camera, as taking a picture would.
    static bool isSourceTypeAvailable(ImagePickerSourceType type,
                                      const std::shared_ptr<CaptureDeviceManager>& cameras);

    explicit ImagePickerController(std::shared_ptr<CaptureDeviceManager> cameras);
    // Stops the camera.
    ~ImagePickerController() override;

    ImagePickerControllerDelegate delegate;

    ImagePickerSourceType sourceType() const { return sourceType_; }
    void setSourceType(ImagePickerSourceType type) { sourceType_ = type; }

    // The capture screen (built with the view): the live picture, and the buttons a person
    // presses. The shutter takes the picture that shows when it is pressed; it is disabled
    // while a picture is being taken and when the camera cannot show.
    const std::shared_ptr<VideoPreviewLayer>& previewLayer();
    const std::shared_ptr<Button>& shutterButton();
    const std::shared_ptr<Button>& cancelButton();

    // The session behind the live picture; it runs while the picker shows.
    const std::shared_ptr<CaptureSession>& captureSession() const { return session_; }
    // Why the camera cannot show, once it could not; none while it works.
    const std::optional<Error>& cameraError() const { return cameraError_; }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    friend class ImagePickerPhotoCapture;

    void layout();
    // Makes the camera's input and the photo output part of the session, once.
    Result<void> configureSession();
    void cameraFailed(const Error& error);
    void updateButtons();
    void shutterPressed();
    void cancelPressed();
    // On the main thread, once the photo output has answered; no image when it failed.
    void photoTaken(std::shared_ptr<const Image> image);

    std::shared_ptr<CaptureDeviceManager> cameras_;
    ImagePickerSourceType sourceType_ = ImagePickerSourceType::camera;
    std::shared_ptr<CaptureSession> session_;
    std::shared_ptr<CapturePhotoOutput> photoOutput_;
    bool isConfigured_ = false;
    std::optional<Error> cameraError_;
    bool isTakingPicture_ = false;
    // A picture was taken or the picking cancelled: the delegate has its answer.
    bool hasFinished_ = false;

    std::shared_ptr<View> previewView_;
    std::shared_ptr<VideoPreviewLayer> previewLayer_;
    std::shared_ptr<Label> messageLabel_;
    std::shared_ptr<View> controlBar_;
    std::shared_ptr<Button> shutterButton_;
    std::shared_ptr<Button> cancelButton_;
};

}  // namespace platform::ui
