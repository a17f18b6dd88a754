/*
 * Runs one breath test on a screen. makeCameraScene builds the view, viewDidLoad lays the overlay
 * and starts the front camera, and viewWillAppear opens the tester session and attaches the
 * observer that drives the rest. Library answers pass through callbackQueue_ to the main queue and
 * become assignments to nDeviceStatus, whose observer issues the next library call. Sensing
 * messages move the status to "detect", schedule the photo, raise alerts, or carry the reading
 * that leads to "result", then "stop", then disposal. stautsResult records how the test ended, and
 * disposal's answer uses it to choose between popping the screen and pushing the result page.
 */
#include "breathward/CameraViewController.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "breathward/AppDelegate.h"
#include "breathward/Assets.h"
#include "breathward/ResultViewController.h"
#include "breathward/StoredProfile.h"
#include "platform/core/Console.h"
#include "platform/core/RunLoop.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureDeviceManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/VideoPreviewLayer.h"
#include "platform/ui/Window.h"

namespace breathward {

using platform::Console;
using platform::DispatchQueue;
using sensing::DeviceController;
using sensing::DeviceReturnCode;
using sensing::DeviceStatus;
using namespace platform::ui;

namespace {

// Passed with kDeviceType as the device name to every DeviceController call.
constexpr const char* kDeviceName = "";
// Layout sizes for makeCameraScene; kBackButtonHeight and kLoadingSize count twice in the square's
// height limit.
constexpr double kMargin = 20;
constexpr double kBackButtonWidth = 88;
constexpr double kBackButtonHeight = 44;
constexpr double kLoadingSize = 64;

// The tone tester reads none of these; they travel for testers that do.
const sensing::Options kInitializeOptions = {
    {"rawmode", "true"},
    {"scanTimeout", "3"},
    {"connectTimeout", "3"},
    {"disconnectTimeout", "3"},
};

// Logs the return code's raw number, so codes without a name still print.
std::string codeText(DeviceReturnCode code) { return std::to_string(sensing::rawValue(code)); }

// A non-owning handle on the immortal global queue.
std::shared_ptr<DispatchQueue> globalQueue() {
    // The no-op deleter keeps the last shared_ptr copy from deleting the global queue.
    return std::shared_ptr<DispatchQueue>(&DispatchQueue::global(), [](DispatchQueue*) {});
}

// The text of group 1 when the pattern matches the value, ignoring case.
std::optional<std::string> matchedRest(const char* pattern, const std::string& value) {
    // The expression is built anew on each call; a pattern that fails to compile counts as no
    // match.
    auto expression =
        platform::RegularExpression::create(pattern, platform::RegularExpression::caseInsensitive);
    if (!expression) return std::nullopt;
    auto match = expression->firstMatch(value);
    if (!match) return std::nullopt;
    // Gives "" when group 1 took no part or the pattern has no group. Example: "measurement
    // failed: timeout" with "^measurement failed(.*)" gives ": timeout".
    return match->groups.size() > 1 ? match->groups[1].value_or("") : "";
}

// Formats the screen's address for the log in an object-description shape, so status lines from
// different screens can be told apart.
std::string objectDescription(const void* object) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", object);
    return std::string("<CameraViewController: ") + address + ">";
}

}  // namespace

// Only installs a view builder; the views and the outlets viewFace, ivLoading and backButton are
// made when the builder runs.
std::shared_ptr<CameraViewController> makeCameraScene() {
    auto screen = std::make_shared<CameraViewController>();
    screen->setViewBuilder([](ViewController& controller) {
        auto& camera = static_cast<CameraViewController&>(controller);
        const Rect bounds = Screen::main().bounds();
        auto view = std::make_shared<View>(bounds);
        view->setBackgroundColor(Color::black());

        // The largest square that leaves room for the back button and the animation.
        const double side = std::max(
            0.0, std::min(bounds.width() - 2 * kMargin,
                          bounds.height() - 2 * (kBackButtonHeight + kLoadingSize + kMargin)));
        // Example for the side above: a 390×844 screen gives min(390-40, 844-2*(44+64+20)) =
        // min(350, 588) = 350. The max with 0 keeps a very small screen from getting a negative
        // size.
        camera.viewFace = std::make_shared<View>(
            Rect{(bounds.width() - side) / 2, (bounds.height() - side) / 2, side, side});
        camera.viewFace->setBackgroundColor(Color::black());
        camera.viewFace->setClipsToBounds(true);
        view->addSubview(camera.viewFace);

        // Centred horizontally, half a margin below the face frame's bottom edge.
        camera.ivLoading = std::make_shared<ImageView>(
            Rect{(bounds.width() - kLoadingSize) / 2, camera.viewFace->frame().maxY() + kMargin / 2,
                 kLoadingSize, kLoadingSize});
        view->addSubview(camera.ivLoading);

        camera.backButton = std::make_shared<Button>(
            Rect{kMargin / 2, kMargin / 2, kBackButtonWidth, kBackButtonHeight});
        camera.backButton->setTitle("Back");
        camera.backButton->setTitleColor(Color::white());
        // The weak capture avoids a cycle between the screen and a button in its own view.
        std::weak_ptr<CameraViewController> weak = camera.sharedSelf<CameraViewController>();
        camera.backButton->addAction(ControlEvent::touchUpInside, [weak](Control&) {
            if (auto self = weak.lock()) self->onBackButtonTapped();
        });
        view->addSubview(camera.backButton);
        return view;
    });
    return screen;
}

// The capture session exists from construction and is never replaced. Answers go through the
// global queue until setCallbackQueue picks another.
CameraViewController::CameraViewController()
    : captureSession(std::make_shared<platform::CaptureSession>()), callbackQueue_(globalQueue()) {}

CameraViewController::~CameraViewController() {
    // The overlay lies on the navigation view, which outlives this screen.
    if (popView) popView->removeFromSuperview();
    // The session is stopped only here, so the camera keeps running as long as the screen lives.
    captureSession->stopRunning();
}

// ---- Appearance ----

void CameraViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Laid before the camera setup, so the overlay covers the screen from the start.
    placeOverlay();
    Console::writeLine("type:" + type);
    // The observer is attached only in viewWillAppear, so this sets the start value without
    // running the state machine.
    nDeviceStatus = "unknown";
    // May leave a camera failure alert in cameraFailureAlert_ for viewDidAppear to present.
    setupCamera();
}

void CameraViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Each appearance starts a fresh outcome; only a reading sets "GOOD", and only stopMeasurement
    // and abortAfterAlert set "BACK".
    stautsResult = "START";
    // A test that takes no photo must not find the last test's photo.
    if (auto delegate = AppDelegate::shared()) {
        testPhoto_ = delegate->testPhoto();
        // beginTest's number is what photoWillBeWritten, save and abandon later name.
        photoTest_ = testPhoto_->beginTest();
    }
    // The status answers reach the main queue only asynchronously, so the observer attached below
    // is in place before any of them lands.
    connectDevice();
    // Attached once, because the screen can appear again after a pushed screen returns, and a
    // second observer would run every transition twice.
    if (!observer_) {
        // The property belongs to this screen, so the observer goes with it.
        observer_ =
            nDeviceStatus.addObserver([this](const Observable<std::string>::Change& change) {
                handleDeviceStatusChange(change);
            });
    }
}

void CameraViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The camera failed at load, before the screen could present anything.
    if (auto alert = std::move(cameraFailureAlert_)) present(alert, true);
}

void CameraViewController::placeOverlay() {
    auto navigation = navigationController();
    // Without a navigation controller there is no overlay, and hideOverlay and the destructor find
    // popView empty.
    if (!navigation) return;
    const Rect bounds = view()->bounds();
    // Sized to this screen's bounds and placed at the navigation view's origin.
    auto overlay = std::make_shared<ConnectDeviceView>(Rect{0, 0, bounds.width(), bounds.height()});
    overlay->setOpaque(false);
    overlay->setBackgroundColor(Color::rgba(0, 0, 0, 0.8));
    // The overlay may come without a back button; then only the screen's own button can leave.
    if (overlay->backButton) {
        std::weak_ptr<CameraViewController> weak = sharedSelf<CameraViewController>();
        overlay->backButton->addAction(ControlEvent::touchUpInside, [weak](Control&) {
            if (auto self = weak.lock()) self->onBackbuttonEvent();
        });
    }
    navigation->view()->addSubview(overlay);
    popView = std::move(overlay);
}

void CameraViewController::hideOverlay() {
    // Only hides the overlay; it stays on the navigation view until the destructor removes it.
    if (popView) popView->setHidden(true);
}

// ---- Device session ----

void CameraViewController::hop(const std::shared_ptr<DispatchQueue>& queue,
                               std::function<void()> onMain) {
    // The block on the callback queue only passes the next step on.
    queue->async(
        [onMain = std::move(onMain)]() mutable { DispatchQueue::main().async(std::move(onMain)); });
}

void CameraViewController::connectDevice() {
    std::weak_ptr<CameraViewController> weak = sharedSelf<CameraViewController>();
    // Each callback captures the queue held at this moment, so a later setCallbackQueue affects
    // only later calls.
    auto queue = callbackQueue_;
    DeviceController::initializeDevice(
        kDeviceType, kDeviceName,
        [](DeviceReturnCode code, const std::string& text) {
            // Initialisation's own answer is only logged; progress is followed through the status
            // callback.
            Console::writeLine("initializeDevice() code: " + codeText(code));
            Console::writeLine("initializeDevice() name: " + text);
        },
        [weak, queue](DeviceStatus status) {
            // The status is copied into the block, so it reaches the main queue unchanged.
            hop(queue, [weak, status] { updateDeviceStatus(weak, status); });
        },
        kInitializeOptions);
}

void CameraViewController::updateDeviceStatus(const std::weak_ptr<CameraViewController>& screen,
                                              DeviceStatus status) {
    const auto raw = sensing::rawValue(status);
    Console::writeLine("status:" + std::to_string(raw));
    auto self = screen.lock();
    // A raw value outside the library's known statuses is logged and dropped instead of becoming
    // text.
    if (!self || !sensing::deviceStatusFromRawValue(raw)) return;
    // Assigning runs handleDeviceStatusChange at once; "ready" starts sensing.
    self->nDeviceStatus = statusText(status);
    Console::writeLine("nDeviceStatus:" + self->nDeviceStatus.get());
}

std::string CameraViewController::statusText(DeviceStatus status) {
    switch (status) {
        case DeviceStatus::unknown:
            return "unknown";
        case DeviceStatus::unInitialized:
            return "unInitialized";
        case DeviceStatus::scanning:
            return "scanning";
        case DeviceStatus::connecting:
            return "connecting";
        case DeviceStatus::disconnecting:
            return "disconnecting";
        case DeviceStatus::ready:
            return "ready";
        case DeviceStatus::running:
            return "running";
        case DeviceStatus::preRunning:
            return "preRunning";
    }
    // Reached only for a value outside the enumerators, which updateDeviceStatus has already
    // filtered out.
    return "";
}

void CameraViewController::handleDeviceStatusChange(const Observable<std::string>::Change& change) {
    // Logs each transition with its key path, the screen, and the old and new texts.
    Console::writeLine("--------");
    Console::writeLine(change.keyPath);
    Console::writeLine(objectDescription(this));
    Console::writeLine(change.oldValue);
    Console::writeLine(change.newValue);
    const std::string& text = change.newValue;
    Console::writeLine("st:" + text);
    // Other texts, such as "scanning" or "connecting", get no reaction.
    if (text == "ready") {
        startMeasurement();
    } else if (text == "detect") {
        hideOverlay();
        if (ivLoading) {
            std::shared_ptr<const platform::AnimatedImage> loading;
            if (auto delegate = AppDelegate::shared()) {
                // A missing or unreadable animation leaves loading empty, and the image view is
                // given no animation.
                if (auto animation = animatedImageAsset(delegate->context(), "circle-loading-gif"))
                    loading =
                        std::make_shared<const platform::AnimatedImage>(std::move(*animation));
            }
            ivLoading->setAnimatedImage(std::move(loading));
        }
        if (viewFace) viewFace->setHidden(false);
    } else if (text == "result") {
        std::weak_ptr<CameraViewController> weak = sharedSelf<CameraViewController>();
        auto queue = callbackQueue_;
        // The stop answer returns to the main queue and sets "stop", which leads to disposal.
        DeviceController::stopSensing(
            kDeviceType, kDeviceName, [weak, queue](DeviceReturnCode code) {
                Console::writeLine("stopSensing() code: " + codeText(code));
                hop(queue, [weak] {
                    if (auto self = weak.lock()) self->markStopped();
                });
            });
    } else if (text == "stop") {
        std::weak_ptr<CameraViewController> weak = sharedSelf<CameraViewController>();
        DeviceController::disposeDevice(kDeviceType, kDeviceName, [weak](DeviceReturnCode code) {
            // Read now: what the screen does next depends on the outcome as it stands.
            std::optional<std::string> outcome;
            if (auto self = weak.lock()) outcome = self->stautsResult;
            // Sent straight to the main queue, not through the callback queue.
            DispatchQueue::main().async([weak, outcome] {
                auto self = weak.lock();
                if (!self) return;
                // Only "BACK" leaves; "START", "GOOD" or no outcome all lead to goResult.
                if (outcome == "BACK") {
                    self->leaveMeasurement();
                } else {
                    self->goResult();
                }
            });
            // Logged after the block is queued; the block runs later on the main queue.
            Console::writeLine("disposeDevice() code: " + codeText(code));
        });
    }
}

void CameraViewController::startMeasurement() {
    std::weak_ptr<CameraViewController> weak = sharedSelf<CameraViewController>();
    auto queue = callbackQueue_;
    DeviceController::startSensing(
        kDeviceType, kDeviceName, [weak, queue](DeviceReturnCode code, const std::string& text) {
            Console::writeLine("startSensing() code: " + codeText(code));
            Console::writeLine("startSensing() data: " + text);
            // Every message goes to handleSensingMessage, and a data code also carries the reading
            // to handleMeasurementResult. These are two separate hops, so with the global queue
            // their order is not fixed.
            hop(queue, [weak, text] { handleSensingMessage(weak, text); });
            if (code == DeviceReturnCode::data) {
                hop(queue, [weak, text] {
                    if (auto self = weak.lock()) self->handleMeasurementResult(text);
                });
            }
        });
}

platform::json::Value CameraViewController::convertToDictionary(const std::string& text) {
    std::string error;
    // Fragments are allowed, so a bare JSON string or number parses and then yields the empty
    // object below.
    auto decoded = platform::json::parse(text, platform::json::Reading::allowingFragments, &error);
    if (!decoded) {
        Console::writeLine(error);
        // This object has no "value", so handleSensingMessage ignores it, and
        // handleMeasurementResult stores no reading.
        return {{"timeDate", "dummy"}, {"action", "dummy"}};
    }
    if (!decoded->is_object()) return platform::json::Value::object();
    return *decoded;
}

void CameraViewController::handleSensingMessage(const std::weak_ptr<CameraViewController>& screen,
                                                const std::string& text) {
    auto dictionary = convertToDictionary(text);
    auto found = dictionary.find("value");
    // A message without a string "value" is dropped before the screen is looked up.
    if (found == dictionary.end() || !found->is_string()) return;
    const std::string value = found->get<std::string>();
    Console::writeLine("value1234---:[" + value + "]");
    auto self = screen.lock();
    if (!self) return;
    // These two texts are compared exactly, with case. The failure and cancel checks below ignore
    // case and accept any text after the prefix.
    if (value == "preparing before measurement start") {
        self->nDeviceStatus = "detect";
        Console::writeLine("dd");
    } else if (value == "start measurement") {
        // The timer holds the screen until it fires, so the photo is taken even after
        // the screen has left.
        platform::Timer::scheduled(
            kPhotoDelay, false, [self](platform::Timer&) { self->takePhotoTrigger(); },
            platform::kDefaultRunLoopMode, platform::RunLoop::main());
    }
    // These checks run for every message, and each match raises its own alert.
    if (auto rest = matchedRest("^measurement failed(.*)", value)) {
        Console::writeLine(*rest);
        self->showAlert("Error", "Failed");
    }
    if (auto rest = matchedRest("^measurement canceled(.*)", value)) {
        Console::writeLine(*rest);
        self->showAlert("Error", "Canceled");
    }
}

void CameraViewController::handleMeasurementResult(const std::string& text) {
    auto dictionary = convertToDictionary(text);
    auto found = dictionary.find("value");
    // Without a string "value", measuredResult is empty, and goResult then uploads nothing and
    // opens no page.
    measuredResult = found != dictionary.end() && found->is_string()
                         ? std::optional<std::string>(found->get<std::string>())
                         : std::nullopt;
    // Set before the status, because the status change leads to disposal, whose answer reads
    // stautsResult.
    stautsResult = "GOOD";
    Console::writeLine("value:" + measuredResult.value_or(""));
    nDeviceStatus = "result";
}

void CameraViewController::stopMeasurement() {
    // Set first so that disposal's answer leaves the screen instead of opening the result page.
    stautsResult = "BACK";
    hideOverlay();
    std::weak_ptr<CameraViewController> weak = sharedSelf<CameraViewController>();
    auto queue = callbackQueue_;
    // Leads to "stop" the same way a reading does.
    DeviceController::stopSensing(kDeviceType, kDeviceName, [weak, queue](DeviceReturnCode code) {
        Console::writeLine("stopSensing() code: " + codeText(code));
        hop(queue, [weak] {
            if (auto self = weak.lock()) self->markStopped();
        });
    });
}

// "stop" is what disposes of the device.
void CameraViewController::markStopped() { nDeviceStatus = "stop"; }

void CameraViewController::onBackButtonTapped() { stopMeasurement(); }

// Both back buttons end the session the same way.
void CameraViewController::onBackbuttonEvent() { stopMeasurement(); }

void CameraViewController::leaveMeasurement() {
    auto navigation = navigationController();
    // Pops only while this screen is on top, so a late disposal answer after the screen has been
    // covered or left does nothing.
    if (navigation && navigation->topViewController().get() == this)
        navigation->popViewController(false);
}

void CameraViewController::goResult() {
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    // The stored profile supplies the employee number. Without a stored profile, nothing is
    // uploaded and no page opens.
    auto stored = delegate->context().standardUserDefaults().string(kProfileSettingKey);
    if (!stored) return;
    const std::string employeeId = StoredProfile::fromStoredText(stored).employeeId();
    if (!measuredResult) return;
    // Example: the reading "0.02" with employee "1234" uploads "0.02,1234".
    delegate->uploadMeasurementCsv(*measuredResult + "," + employeeId);

    auto result = std::dynamic_pointer_cast<ResultViewController>(
        Storyboard("Main").instantiateViewController("ResultView"));
    // If the scene is not a ResultViewController, no page opens, though the upload has already
    // been started.
    if (!result) return;
    result->measuredResult = measuredResult;
    // The result page gets its own copies of the reading and the outcome.
    result->stautsResult = stautsResult;
    if (auto navigation = navigationController()) navigation->pushViewController(result, true);
}

// ---- Alerts ----

void CameraViewController::showAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<AlertController>(title, message, AlertControllerStyle::alert);
    // The handler holds the screen while the alert exists.
    auto self = sharedSelf<CameraViewController>();
    alert->addAction(
        std::make_shared<AlertAction>("OK", AlertActionStyle::defaultStyle, [self](AlertAction&) {
            // abortAfterAlert runs in a later main-queue turn, after the handler returns.
            if (self) DispatchQueue::main().async([self] { self->abortAfterAlert(); });
        }));
    // A window of its own above everything else; it goes with the alert.
    auto window = std::make_shared<Window>(Screen::main().bounds());
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    // One level above the alert level, so this window shows over the others.
    window->setWindowLevel(kWindowLevelAlert + 1);
    window->setHidesWhenPresentationEnds(true);
    window->makeKeyAndVisible();
    // Presented from a fresh root controller rather than from this screen, so it shows whichever
    // screen is on top.
    root->present(alert, true);
}

void CameraViewController::abortAfterAlert() {
    stautsResult = "BACK";
    // "result" stops sensing, and disposal's answer then finds "BACK" and leaves.
    nDeviceStatus = "result";
}

// ---- Camera ----

void CameraViewController::setupCamera() {
    captureSession->setSessionPreset(platform::SessionPreset::photo);
    if (auto delegate = AppDelegate::shared()) {
        // Of the built-in wide-angle cameras, the last front one listed is kept. With no delegate
        // or no front camera, innerCamera stays empty and setupCameraInput raises the camera
        // alert.
        for (const auto& device : delegate->context().cameras()->devices(
                 {platform::CaptureDeviceType::builtInWideAngleCamera}, platform::MediaType::video,
                 platform::CaptureDevicePosition::unspecified)) {
            if (device->position() == platform::CaptureDevicePosition::front) innerCamera = device;
        }
    }
    currentDevice = innerCamera;
    setupCameraInput();
    setupPreviewLayer();
    // The face frame stays hidden until the "detect" status shows it.
    if (viewFace) viewFace->setHidden(true);
    // Started even when the input failed; the preview layer is attached either way.
    captureSession->startRunning();
}

void CameraViewController::setupCameraInput() {
    // No device takes the same path as an input that fails to open, through an ENODEV error.
    auto input = currentDevice ? platform::CaptureDeviceInput::make(currentDevice)
                               : platform::Result<std::shared_ptr<platform::CaptureDeviceInput>>(
                                     platform::Error{ENODEV, "No front camera was found."});
    if (!input) {
        // No strings table gives these keys texts of their own.
        auto alert = std::make_shared<AlertController>("Error", "CameraPermission",
                                                       AlertControllerStyle::alert);
        std::weak_ptr<CameraViewController> weak = sharedSelf<CameraViewController>();
        alert->addAction(std::make_shared<AlertAction>("OK", AlertActionStyle::defaultStyle,
                                                       [weak](AlertAction&) {
                                                           if (auto self = weak.lock())
                                                               self->leaveAfterCameraError();
                                                       }));
        // Found during load: it shows as soon as the screen is on screen.
        if (!present(alert, true)) cameraFailureAlert_ = std::move(alert);
        Console::writeLine(input.error().description);
        return;
    }
    // The output is made only after a working input, so after a camera failure photoOutput stays
    // empty and takePhoto captures nothing.
    captureSession->addInput(input.value());
    photoOutput = platform::CapturePhotoOutput::make();
    photoOutput->setPreparedPhotoSettings({platform::CapturePhotoSettings{}});
    captureSession->addOutput(photoOutput);
}

void CameraViewController::setupPreviewLayer() {
    // Made for the session whether or not the session has an input.
    cameraPreviewLayer = platform::CaptureVideoPreviewLayer::make(captureSession);
    cameraPreviewLayer->setVideoGravity(platform::VideoGravity::resizeAspectFill);
    // The connection may be absent; then its orientation is left unset.
    if (auto* connection = cameraPreviewLayer->connection())
        connection->setVideoOrientation(platform::VideoOrientation::portrait);
    // Without viewFace the layer is made but never shown.
    if (!viewFace) return;
    // Sized to the whole screen, not to the face frame; viewFace clips to its bounds, so only the
    // part inside the frame shows.
    const Rect frame{0, 0, view()->frame().width(), view()->frame().height()};
    auto layer = std::make_shared<VideoPreviewLayer>(cameraPreviewLayer);
    layer->setFrame(frame);
    // Inserted at index 0, so the focus image added next lies above the preview.
    viewFace->layer().insertSublayer(layer, 0);
    auto focus = std::make_shared<ImageView>(frame);
    if (auto delegate = AppDelegate::shared()) {
        // A missing "CameraFocus" image leaves the focus view empty, but it is still added.
        if (auto image = imageAsset(delegate->context(), "CameraFocus"))
            focus->setImage(std::make_shared<const platform::Image>(std::move(*image)));
    }
    viewFace->addSubview(focus);
}

void CameraViewController::leaveAfterCameraError() {
    hideOverlay();
    auto navigation = navigationController();
    // An animated pop, and only while this screen is on top.
    if (navigation && navigation->topViewController().get() == this)
        navigation->popViewController(true);
}

void CameraViewController::takePhotoTrigger() { takePhoto(); }

void CameraViewController::takePhoto() {
    platform::CapturePhotoSettings settings;
    settings.flashMode = platform::FlashMode::automatic;
    settings.isAutoStillImageStabilizationEnabled = true;
    // Without a photo output, after a camera failure, nothing is captured.
    if (!photoOutput) return;
    // The photo store hears that a photo for this test is coming before the capture starts.
    if (testPhoto_) testPhoto_->photoWillBeWritten(photoTest_);
    // The screen is the capture delegate, so the result comes back through
    // didFinishProcessingPhoto.
    photoOutput->capturePhoto(settings, sharedSelf<CameraViewController>());
}

void CameraViewController::didFinishProcessingPhoto(platform::CapturePhotoOutput&,
                                                    const platform::CapturePhoto& photo,
                                                    const std::optional<platform::Error>&) {
    // The error argument is not read; savePhoto decides from the photo's data alone.
    savePhoto(photo);
}

void CameraViewController::savePhoto(const platform::CapturePhoto& photo) {
    // Read once, so abandon and save both name the same test.
    const std::uint64_t test = photoTest_;
    const auto& data = photo.fileDataRepresentation();
    // Missing file data, or data that does not decode as JPEG, abandons this test's photo.
    auto image = data
                     ? platform::Image::decodeJpeg(*data)
                     : platform::Result<platform::Image>(platform::Error{EBADMSG, "no photo data"});
    if (!image) {
        if (testPhoto_) testPhoto_->abandon(test);
        return;
    }
    // Cropped to the centre square before saving.
    auto square = AppDelegate::croppedToCenterSquare(*image);
    Console::writeLine("Savetype:" + type);
    // Without a photo store the crop is made, but nothing is saved.
    if (!testPhoto_) return;
    Console::writeLine("Savetype path 2:" + testPhoto_->path());
    testPhoto_->save(square, 1.0, test);
    Console::writeLine("Save Photo");
}

}  // namespace breathward
