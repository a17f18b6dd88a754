/*
 * Builds and runs the scan screen. The scene maker lays out the photo, text field and next button
 * inside a scroll view and hooks up their events. The lifecycle methods style the outlets, set up
 * location tracking on load, and add and remove the keyboard observers as the screen appears and
 * disappears. Keyboard notifications adjust the scroll view's insets so the text field stays in
 * sight, location callbacks go to the console and, through a table, to alerts, and the next button
 * stores a sample record before pushing the camera scene.
 */
#include "breathward/ScanViewController.h"

#include <any>
#include <array>
#include <charconv>

#include "breathward/AppDelegate.h"
#include "breathward/Assets.h"
#include "breathward/Results.h"
#include "breathward/SceneNavigation.h"
#include "platform/core/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/store/PersistentContainer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"

namespace breathward {

using platform::Console;
using platform::LocationAuthorizationStatus;
using platform::Notification;
using platform::NotificationCenter;
using namespace platform::ui;

namespace {

// One row of the authorisation table: the status it matches, the alert text for that status, and
// the line written to the console.
struct AuthorizationReport {
    LocationAuthorizationStatus status;
    const char* alertMessage;  // null: no alert
    const char* consoleLine;
};

// Five rows, one per status that didChangeAuthorization knows; a status not listed here is neither
// alerted nor logged. Only restricted and denied carry an alert text.
constexpr std::array<AuthorizationReport, 5> kAuthorizationReports = {{
    {LocationAuthorizationStatus::notDetermined, nullptr,
     "ユーザーはこのアプリケーションに関してまだ選択を行っていません"},
    {LocationAuthorizationStatus::restricted, "現在、位置情報サービスが使用できません。",
     "このアプリケーションは位置情報サービスを使用できません("
     "ユーザによって拒否されたわけではありません)"},
    {LocationAuthorizationStatus::denied,
     "位置情報サービスが許可されていません。設定 > プライバシー > "
     "位置情報サービスで有効にしてください。",
     "ローケーションサービスの設定が「無効」になっています "
     "(ユーザーによって、明示的に拒否されています）"},
    {LocationAuthorizationStatus::authorizedAlways, nullptr,
     "常時、位置情報の取得が許可されています。"},
    {LocationAuthorizationStatus::authorizedWhenInUse, nullptr,
     "起動時のみ、位置情報の取得が許可されています。"},
}};

// The shortest decimal that reads back as the same number, never in exponent form.
std::string decimalText(double value) {
    std::array<char, 512> buffer;
    // The fixed format avoids exponent form while keeping the shortest round-trip digits: 35.6895
    // comes out as "35.6895", and 1e-5 comes out as "0.00001" rather than "1e-05".
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    // Only reached on an error; std::to_string prints six decimals, so its text can differ from
    // the shortest form.
    if (error != std::errc()) return std::to_string(value);
    return std::string(buffer.data(), end);
}

template <typename T>
const T* userInfoValue(const Notification& notification, const std::string& key) {
    // Gives a pointer only when the key is there and its value holds exactly T; a missing key or
    // another type, such as a float where double is asked for, gives null, because the pointer
    // form of any_cast does not throw.
    auto found = notification.userInfo.find(key);
    if (found == notification.userInfo.end()) return nullptr;
    return std::any_cast<T>(&found->second);
}

}  // namespace

std::shared_ptr<ScanViewController> makeScanScene() {
    auto screen = std::make_shared<ScanViewController>();
    screen->setViewBuilder([](ViewController& controller) {
        auto& scan = static_cast<ScanViewController&>(controller);
        // The photo's side is twice the corner radius, 150 points, so the rounding set in
        // viewDidLoad turns it into a circle.
        constexpr double faceSide = 2 * ScanViewController::kFaceCornerRadius;
        constexpr double margin = 40;
        Rect bounds = Screen::main().bounds();
        auto view = std::make_shared<View>(bounds);
        view->setBackgroundColor(Color::white());

        scan.scrollView = std::make_shared<ScrollView>(bounds);
        scan.scrollView->setAutoresizingMask(AutoresizingMask::flexibleWidth |
                                             AutoresizingMask::flexibleHeight);
        view->addSubview(scan.scrollView);
        // The content keeps to the middle of the scroll view, however wide it grows.
        constexpr auto centred =
            AutoresizingMask::flexibleLeftMargin | AutoresizingMask::flexibleRightMargin;
        // On a 375-point-wide screen, the field and the button are 295 points wide and inset 40 on
        // each side.
        const double width = bounds.width() - 2 * margin;

        // Centred horizontally: with bounds 375 wide, x = (375 − 150) / 2 = 112.5.
        scan.ivFace = std::make_shared<ImageView>(
            Rect{(bounds.width() - faceSide) / 2, margin, faceSide, faceSide});
        scan.ivFace->setAutoresizingMask(centred);
        // With no app delegate or no "Profile" asset, the image view is left empty here.
        if (auto delegate = AppDelegate::shared()) {
            if (auto image = imageAsset(delegate->context(), "Profile"))
                scan.ivFace->setImage(std::make_shared<platform::Image>(std::move(*image)));
        }
        scan.scrollView->addSubview(scan.ivFace);

        scan.textField = std::make_shared<TextField>(
            Rect{margin, scan.ivFace->frame().maxY() + margin, width, 44});
        scan.textField->setAutoresizingMask(centred | AutoresizingMask::flexibleWidth);
        scan.textField->layer().setBorderWidth(1);
        scan.textField->layer().setBorderColor(Color::lightGray());
        scan.scrollView->addSubview(scan.textField);

        scan.buttonNext = std::make_shared<Button>(
            Rect{margin, scan.textField->frame().maxY() + margin, width, 50});
        scan.buttonNext->setAutoresizingMask(centred | AutoresizingMask::flexibleWidth);
        scan.buttonNext->setTitle("次へ");
        scan.buttonNext->setTitleColor(Color::darkGray());
        scan.scrollView->addSubview(scan.buttonNext);
        // The content ends 40 points below the button, so the bottom inset added for the keyboard
        // can scroll the whole column into view.
        scan.scrollView->setContentSize({bounds.width(), scan.buttonNext->frame().maxY() + margin});

        // Every handler holds the screen only weakly, so the controls do not keep it alive, and
        // once the screen is gone they do nothing.
        std::weak_ptr<ScanViewController> weak = scan.sharedSelf<ScanViewController>();
        scan.buttonNext->addAction(ControlEvent::touchUpInside, [weak](Control&) {
            if (auto self = weak.lock()) self->onButtonNext();
        });
        scan.textField->delegate.didBeginEditing = [weak](TextField& field) {
            if (auto self = weak.lock()) self->textFieldDidBeginEditing(field);
        };
        scan.textField->delegate.shouldReturn = [weak](TextField& field) {
            auto self = weak.lock();
            // Without a live screen the field still answers true, as textFieldShouldReturn itself
            // does.
            return self ? self->textFieldShouldReturn(field) : true;
        };
        return view;
    });
    return screen;
}

// Removing the observers here covers a screen that goes away without viewWillDisappear.
ScanViewController::~ScanViewController() { removeKeyboardObservers(); }

void ScanViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setTitle("測定");
    // An outlet can be null if the view was built without it, so each block of styling checks
    // first.
    if (ivFace) {
        ivFace->layer().setCornerRadius(kFaceCornerRadius);
        ivFace->setClipsToBounds(true);
    }
    if (buttonNext) {
        buttonNext->setBackgroundColor(Color::white());
        buttonNext->layer().setBorderWidth(1);
        buttonNext->layer().setBorderColor(Color::darkGray());
        buttonNext->layer().setCornerRadius(10);
    }
    // Runs once per view load rather than on each appearance, so the manager and its request are
    // made only once.
    setupLocationManager();
}

void ScanViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // Reloaded on each appearance, so a photo kept while the screen was hidden shows when the
    // screen returns.
    loadProfilePhoto();
    addKeyboardObservers();
}

void ScanViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    removeKeyboardObservers();
}

void ScanViewController::loadProfilePhoto() {
    auto delegate = AppDelegate::shared();
    if (!delegate || !ivFace) return;
    const std::string path = delegate->profilePhotoPath();
    // With no file, the image already shown stays: the "Profile" asset from the builder or the
    // last photo loaded.
    if (!platform::FileManager::fileExists(path)) return;
    // A file that does not decode shows nothing, as an unreadable image would.
    auto image = platform::Image::load(path);
    ivFace->setImage(image ? std::make_shared<platform::Image>(std::move(*image)) : nullptr);
    ivFace->layer().setCornerRadius(kFaceCornerRadius);
}

void ScanViewController::addKeyboardObservers() {
    auto& center = NotificationCenter::defaultCenter();
    // A second appearance without a disappearance in between must not observe twice.
    removeKeyboardObservers();
    std::weak_ptr<ScanViewController> weak = sharedSelf<ScanViewController>();
    center.addObserver(this, kKeyboardWillShowNotification, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->keyboardWillBeShown(n);
    });
    center.addObserver(this, kKeyboardWillHideNotification, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->keyboardWillBeHidden(n);
    });
}

void ScanViewController::removeKeyboardObservers() {
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kKeyboardWillShowNotification);
    center.removeObserver(this, kKeyboardWillHideNotification);
}

void ScanViewController::keyboardWillBeShown(const Notification& notification) {
    Console::writeLine("keyboardWillBeShown");
    // A notification without userInfo carries no frame and no duration, so nothing moves.
    if (notification.userInfo.empty()) return;
    const Rect* keyboardFrame = userInfoValue<Rect>(notification, kKeyboardFrameEndUserInfoKey);
    const double* duration =
        userInfoValue<double>(notification, kKeyboardAnimationDurationUserInfoKey);
    if (!keyboardFrame || !duration || !scrollView || !textField) return;

    // The insets are cleared first, so a second show notification starts from zero rather than
    // from the last overlap.
    scrollView->setContentInset({});
    scrollView->setScrollIndicatorInsets({});
    // The keyboard frame is brought into the scroll view's coordinates, the space the text field's
    // frame is in, before the two are compared.
    Rect keyboard = scrollView->convertRectFromView(*keyboardFrame, nullptr);
    // Example: the field's bottom is at 40 + 150 + 40 + 44 = 274. A keyboard top at 350 with the
    // margin of 120 gives 274 − 350 + 120 = 44, so the content is inset and scrolled up 44 points.
    // A keyboard top at 400 gives −6, and nothing moves.
    const double overlap = textField->frame().maxY() - keyboard.minY() + kKeyboardMargin;
    if (overlap < 0) return;
    // The animation holds the scroll view only weakly, so a scroll view released before the
    // animation runs is left alone.
    std::weak_ptr<ScrollView> weakScroll = scrollView;
    View::animate(*duration, [weakScroll, overlap] {
        auto scroll = weakScroll.lock();
        if (!scroll) return;
        EdgeInsets insets{0, 0, overlap, 0};
        scroll->setContentInset(insets);
        scroll->setScrollIndicatorInsets(insets);
        // The offset equals the bottom inset and is measured from the top, so any scrolling done
        // by hand is replaced.
        scroll->setContentOffset({0, overlap});
    });
}

void ScanViewController::keyboardWillBeHidden(const Notification&) {
    if (!scrollView) return;
    // Only the insets are undone; the content offset set on show is not reset here.
    scrollView->setContentInset({});
    scrollView->setScrollIndicatorInsets({});
}

void ScanViewController::textFieldDidBeginEditing(TextField&) {
    Console::writeLine("textFieldDidBeginEditing");
}

bool ScanViewController::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return true;
}

void ScanViewController::setupLocationManager() {
    auto delegate = AppDelegate::shared();
    locationManager =
        platform::LocationManager::make(delegate ? delegate->context().locationService() : nullptr);
    std::weak_ptr<ScanViewController> weak = sharedSelf<ScanViewController>();
    // The callbacks are installed before the authorisation request below, so any status change
    // caused by the request is handled.
    locationManager->delegate.didUpdateLocations =
        [weak](platform::LocationManager&, const std::vector<platform::Location>& locations) {
            if (auto self = weak.lock()) self->didUpdateLocations(locations);
        };
    locationManager->delegate.didChangeAuthorization = [weak](platform::LocationManager&,
                                                              LocationAuthorizationStatus status) {
        if (auto self = weak.lock()) self->didChangeAuthorization(status);
    };
    locationManager->requestWhenInUseAuthorization();
    // Only the status of this moment counts: a later answer starts nothing.
    if (locationManager->authorizationStatus() ==
        LocationAuthorizationStatus::authorizedWhenInUse) {
        // Updates then come only after a move of at least 10 metres.
        locationManager->setDistanceFilter(kDistanceFilter);
        locationManager->startUpdatingLocation();
    }
}

void ScanViewController::didUpdateLocations(const std::vector<platform::Location>& locations) {
    // Only the first location in the batch is logged, and an empty batch logs nothing.
    if (locations.empty()) return;
    const auto& coordinate = locations.front().coordinate;
    Console::writeLine("latitude: " + decimalText(coordinate.latitude) +
                       "\nlongitude: " + decimalText(coordinate.longitude));
}

void ScanViewController::didChangeAuthorization(LocationAuthorizationStatus status) {
    // The first row whose status matches decides; a status with no row leaves the loop with no
    // output.
    for (const auto& report : kAuthorizationReports) {
        if (report.status != status) continue;
        if (report.alertMessage) showErrorAlert(report.alertMessage);
        Console::writeLine(report.consoleLine);
        return;
    }
}

void ScanViewController::showErrorAlert(const std::string& message) {
    auto alert = std::make_shared<AlertController>("Error", message, AlertControllerStyle::alert);
    alert->addAction(std::make_shared<AlertAction>("OK", AlertActionStyle::defaultStyle));
    present(alert, true);
}

void ScanViewController::onButtonNext() { saveSampleResultAndOpenCamera(); }

// The record is stored on the view context before the push, and the push happens even when there
// is no delegate or the save fails.
void ScanViewController::saveSampleResultAndOpenCamera() {
    Console::writeLine("Next");
    auto delegate = AppDelegate::shared();
    if (delegate) {
        std::optional<std::vector<std::uint8_t>> samplePng;
        // A missing "Sample" asset, or one without PNG data, leaves samplePng empty, and the
        // record is saved without a photo.
        if (auto sample = imageAsset(delegate->context(), "Sample")) {
            if (auto png = sample->pngData()) samplePng = std::move(*png);
        }
        Results::insertSampleAndSave(delegate->persistentContainer().viewContext(), samplePng);
    }
    // PushFrom::top is the default, so a second tap while the camera screen is being pushed opens
    // nothing more, though it has already inserted another sample record.
    pushMainScene(*this, "Camera", true);
}

}  // namespace breathward
