#pragma once
// The measurement screen, on which one breath-alcohol test runs. It shows the
// camera in the face frame under the connection overlay while it opens a
// session with the tester through DeviceController, follows the tester's
// events, has the photo taken 2.4 s after the tester starts measuring, and on
// the reading ends the session, starts the record's upload and opens the
// result page. A failure or cancel event shows an alert whose OK ends the
// session and leaves; the back buttons leave the same way without one.
//
// Every assignment to nDeviceStatus runs the state machine at once:
//
//   text       reaction
//   "ready"    start sensing (after initialise, and again after a stop)
//   "detect"   hide the overlay, show the face frame and the loading animation
//   "result"   stop sensing (the reading, or an alert's OK)
//   "stop"     dispose of the device; its answer leaves ("BACK") or opens the result page
//
// The library calls back on the main thread and keeps the callbacks after the
// screen has gone, so each holds the screen weakly. Status, sensing and stop
// answers pass through the callback queue (the global queue: it may reorder
// them) on their way back to the main queue; the dispose answer goes straight
// to the main queue.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Sensing/DeviceController.h"
#include "breathward/ConnectDeviceView.h"
#include "breathward/TestPhoto.h"
#include "platform/core/DispatchQueue.h"
#include "platform/foundation/Json.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CapturePhotoOutput.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/CaptureVideoPreviewLayer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Observable.h"
#include "platform/ui/ViewController.h"

namespace breathward {

class CameraViewController : public platform::ui::ViewController,
                             public platform::CapturePhotoCaptureDelegate {
public:
    static constexpr const char* kDeviceType = "VessorQB2000";
    static constexpr double kPhotoDelay = 2.4;

    CameraViewController();
    // Takes the overlay off the navigation view.
    ~CameraViewController() override;

    // Outlets and fields, in the order the screen is known by.
    std::shared_ptr<platform::ui::View> viewFace;
    platform::ui::Observable<std::string> nDeviceStatus{"nDeviceStatus"};
    std::shared_ptr<platform::ui::ImageView> ivLoading;
    std::shared_ptr<ConnectDeviceView> popView;
    const std::shared_ptr<platform::CaptureSession> captureSession;
    std::shared_ptr<platform::CaptureDevice> innerCamera;
    std::shared_ptr<platform::CaptureDevice> currentDevice;
    std::shared_ptr<platform::CapturePhotoOutput> photoOutput;
    std::shared_ptr<platform::CaptureVideoPreviewLayer> cameraPreviewLayer;
    // A tag of the screen that pushed this one ("prof" from the profile editor); only logged.
    std::string type;
    std::optional<std::string> measuredResult;
    // "START", "GOOD" or "BACK": the last outcome, which the dispose answer reads.
    std::optional<std::string> stautsResult;
    // Outlet: the screen's own back button.
    std::shared_ptr<platform::ui::Button> backButton;

    bool prefersStatusBarHidden() const override { return true; }

    // Where status, sensing and stop answers pass on their way to the main
    // queue: the global queue unless set (tests choose the order). Set before
    // the screen appears.
    void setCallbackQueue(std::shared_ptr<platform::DispatchQueue> queue) {
        callbackQueue_ = std::move(queue);
    }

    virtual void stopMeasurement();
    virtual void connectDevice();
    virtual void startMeasurement();
    virtual void showAlert(const std::string& title, const std::string& message);
    virtual void takePhoto();
    virtual void setupCameraInput();
    virtual void setupPreviewLayer();
    virtual void goResult();

    // The back buttons (the storyboard's and the overlay's).
    void onBackButtonTapped();
    void onBackbuttonEvent();
    // The photo timer's action.
    void takePhotoTrigger();
    // The alert's OK: ends the session, and the screen leaves.
    void abortAfterAlert();
    // The camera failure alert's OK.
    void leaveAfterCameraError();

    // The state machine; runs inside every assignment to nDeviceStatus.
    void handleDeviceStatusChange(const platform::ui::Observable<std::string>::Change& change);
    // The answers that land on the main queue; each logs, then acts only while the screen lives.
    static void updateDeviceStatus(const std::weak_ptr<CameraViewController>& screen,
                                   sensing::DeviceStatus status);
    static void handleSensingMessage(const std::weak_ptr<CameraViewController>& screen,
                                     const std::string& text);
    void handleMeasurementResult(const std::string& text);
    // A message text's JSON object; {"timeDate": "dummy", "action": "dummy"} for a text that
    // is no JSON, {} for JSON that is no object.
    static platform::json::Value convertToDictionary(const std::string& text);
    // "unknown", "unInitialized", ... for a status of the library.
    static std::string statusText(sensing::DeviceStatus status);

    // The camera queue's answer to takePhoto.
    void didFinishProcessingPhoto(platform::CapturePhotoOutput& output,
                                  const platform::CapturePhoto& photo,
                                  const std::optional<platform::Error>& error) override;
    void savePhoto(const platform::CapturePhoto& photo);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    // Passes a block through the callback queue to the main queue.
    static void hop(const std::shared_ptr<platform::DispatchQueue>& queue,
                    std::function<void()> onMain);
    void placeOverlay();
    void setupCamera();
    void hideOverlay();
    void leaveMeasurement();
    void markStopped();

    std::shared_ptr<platform::DispatchQueue> callbackQueue_;
    std::optional<platform::ui::Observable<std::string>::ObserverId> observer_;
    // The camera failure found at load, shown once the screen can present it.
    // The photo's place and the test it belongs to, fixed when the session begins.
    std::shared_ptr<TestPhoto> testPhoto_;
    std::atomic<std::uint64_t> photoTest_{0};
    std::shared_ptr<platform::ui::AlertController> cameraFailureAlert_;
};

// The storyboard's "Camera" scene: the face frame, the loading image and the back button.
std::shared_ptr<CameraViewController> makeCameraScene();

}  // namespace breathward
