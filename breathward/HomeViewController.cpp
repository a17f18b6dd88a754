/*
 * Implements the home page screen: its route table maps page commands to methods, and startCheck
 * is the gated path to a test. startCheck checks camera and microphone authorization, a stored
 * profile setting and the profile photo file, then asks the page for its JSON. handleCheckJson
 * checks that answer, stores the flight number, airport and date on the application delegate and
 * pushes the camera screen. sendProfileToPage reads those delegate fields back, so a test's inputs
 * reappear when the page is filled again. prepareProfilePhoto, run on load, puts the photo where
 * the page reads it.
 */
#include "breathward/HomeViewController.h"

#include "breathward/AppDelegate.h"
#include "breathward/Assets.h"
#include "breathward/SceneNavigation.h"
#include "breathward/StoredProfile.h"
#include "breathward/WebPageBridge.h"
#include "platform/core/Console.h"
#include "platform/core/DispatchQueue.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

namespace breathward {

using platform::AuthorizationStatus;
using platform::Console;
using platform::FileManager;
using platform::MediaType;
using namespace platform::ui;

namespace {

// Only restricted and denied block. Any other status, including one not yet determined, lets the
// flow go on.
bool isRefused(AuthorizationStatus status) {
    return status == AuthorizationStatus::restricted || status == AuthorizationStatus::denied;
}

// Returns nullopt for an absent key, so callers can tell a missing member from an empty one.
std::optional<std::string> member(const platform::json::TextObject& object,
                                  const std::string& key) {
    auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    return found->second;
}

// Today in UTC; the device's locale and calendar.
std::string todayInUtc() {
    // The date is formatted in UTC; a formatter that cannot be created gives an empty string.
    auto formatter = platform::DateFormatter::create("yyyy-MM-dd", "UTC");
    return formatter ? formatter->string(platform::WallClock::now()) : std::string();
}

}  // namespace

std::shared_ptr<HomeViewController> makeHomeScene() { return makePageScene<HomeViewController>(); }

void HomeViewController::viewDidLoad() {
    PageViewController::viewDidLoad();
    prepareProfilePhoto();
}

std::span<const PageRoute> HomeViewController::routes() const {
    // The table is static, so the array outlives the span returned to the caller.
    static const PageRoute table[] = {
        route("check", &HomeViewController::startCheck),
        route("history", &HomeViewController::showHistory),
        route("setting", &HomeViewController::showSetting),
        route("user", &HomeViewController::showUserRegistration),
    };
    return table;
}

void HomeViewController::prepareProfilePhoto() {
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    std::string source = delegate->profilePhotoPath();
    // This is the same relative path, "profile/profile.jpg", that sendProfileToPage hands the
    // page.
    std::string destination = delegate->temporaryPath() + "www/profile/profile.jpg";
    if (!FileManager::fileExists(source)) {
        // With no user photo, the bundled "Profile" image is written as a full-quality JPEG; if
        // that asset is missing, nothing is written.
        if (auto image = imageAsset(delegate->context(), "Profile")) {
            delegate->saveJpeg(*image, destination, 1.0);
        }
        return;
    }
    // An existing copy is removed first so the fresh copy replaces it. A failed removal is logged
    // and the copy is skipped.
    if (FileManager::fileExists(destination)) {
        if (auto removed = FileManager::removeItem(destination); !removed) {
            Console::writeLine("Error!: " + removed.error().description);
            return;
        }
    }
    if (auto copied = FileManager::copyItem(source, destination); !copied) {
        Console::writeLine("Error!: " + copied.error().description);
    }
}

void HomeViewController::sendProfileToPage() {
    auto delegate = AppDelegate::shared();
    if (!delegate || !webView) return;
    // A missing or empty stored date falls back to today's date in UTC.
    std::string date = delegate->inputDate.value_or("");
    if (date.empty()) date = todayInUtc();
    auto profile = StoredProfile::loadForPage(delegate->context().standardUserDefaults());

    platform::json::Value page = {
        {"language", profile.pageLanguage()},
        {"theme", profile.value("theme")},
        {"flight_number", delegate->inputFlightNumber.value_or("")},
        {"airport", delegate->inputAirPort.value_or("")},
        {"date", date},
        {"profile_img", WebPageBridge::freshURL("profile/profile.jpg")},
        {"last_name", profile.value("last_name")},
        {"first_name", profile.value("first_name")},
        {"middle_name", profile.value("middle_name")},
    };
    WebPageBridge::callPage(*webView, "setJson", page);
}

void HomeViewController::startCheck() {
    auto delegate = AppDelegate::shared();
    if (!delegate || !webView) return;
    auto& context = delegate->context();
    // The camera is checked before the microphone; the first refused one shows its alert and stops
    // the check.
    if (isRefused(context.authorizationStatus(MediaType::video))) {
        showPermissionAlert("Camera Access", "Camera permission is required");
        return;
    }
    if (isRefused(context.authorizationStatus(MediaType::audio))) {
        showPermissionAlert("Microphone Access", "Microphone permission is required");
        return;
    }
    // Any stored text passes here, readable or not.
    if (!context.standardUserDefaults().string(kProfileSettingKey)) {
        showErrorAlert("You must register. \nPush [User] button.");
        return;
    }
    // A registered profile without a photo file still blocks the test.
    if (!FileManager::fileExists(delegate->profilePhotoPath())) {
        showErrorAlert("Please Take Your Photo.\nPush [User] Button");
        return;
    }
    // The closure holds the controller strongly, keeping it alive until the page answers.
    auto self = sharedSelf<HomeViewController>();
    if (!self) return;
    WebPageBridge::requestPage(*webView, "getJson",
                               [self](const std::string&, const platform::json::Value& answer) {
                                   self->handleCheckJson(answer);
                               });
}

void HomeViewController::handleCheckJson(const platform::json::Value& answer) {
    auto flight = platform::json::textObject(answer);
    // An answer that is not an object of text members is dropped without an alert.
    if (!flight) return;
    auto flightNumber = member(*flight, "flight_number");
    auto airport = member(*flight, "airport");
    auto date = member(*flight, "date");
    // A missing key passes; only one that is there and empty is refused.
    if (flightNumber && flightNumber->empty()) {
        showErrorAlert("Please input flight number");
        return;
    }
    if (airport && airport->empty()) {
        showErrorAlert("Please input airport");
        return;
    }
    // The stored fields are overwritten even with nullopt. A missing date then makes
    // sendProfileToPage fall back to today.
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    delegate->inputFlightNumber = flightNumber;
    delegate->inputAirPort = airport;
    delegate->inputDate = date;
    showCamera();
}

void HomeViewController::showPermissionAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<AlertController>(title, message, AlertControllerStyle::alert);
    alert->addAction(std::make_shared<AlertAction>(
        "Cancel", AlertActionStyle::cancel, [](AlertAction&) { Console::writeLine("Cancel"); }));
    alert->addAction(std::make_shared<AlertAction>(
        "Setting", AlertActionStyle::defaultStyle,
        [](AlertAction&) { platform::DispatchQueue::main().async([] { openSystemSettings(); }); }));
    present(alert, true);
}

void HomeViewController::showErrorAlert(const std::string& message) {
    auto alert = std::make_shared<AlertController>("Error", message, AlertControllerStyle::alert);
    // The only action dismisses the alert without doing anything else.
    alert->addAction(std::make_shared<AlertAction>("OK", AlertActionStyle::defaultStyle));
    present(alert, true);
}

void HomeViewController::openSystemSettings() {
    if (auto* application = Application::shared()) application->open(kOpenSettingsURLString);
}

void HomeViewController::showCamera() { pushScreen("Camera"); }

void HomeViewController::showHistory() { pushScreen("History"); }

void HomeViewController::showSetting() { pushScreen("Setting"); }

void HomeViewController::showUserRegistration() {
    auto delegate = AppDelegate::shared();
    // Registration checks only the camera. Without a delegate it pushes regardless.
    if (delegate && isRefused(delegate->context().authorizationStatus(MediaType::video))) {
        showPermissionAlert("Camera Access", "Camera permission is required");
        return;
    }
    pushScreen("UserRegistration");
}

void HomeViewController::pushScreen(const std::string& identifier) {
    // A second answer of the page, or one that arrives after another screen
    // was opened, must not stack a screen over one already opened.
    pushMainScene(*this, identifier, false, PushFrom::top);
}

// For example, the history footer passes showSetting: the stack is popped to home, then home
// pushes "Setting".
void returnHomeAndRun(ViewController& caller, HomeOperation operation) {
    auto navigation = caller.navigationController();
    if (!navigation) return;
    const auto& stack = navigation->viewControllers();
    if (stack.empty()) return;
    auto home = std::dynamic_pointer_cast<HomeViewController>(stack.front());
    if (!home) return;
    // The pop must come first, because pushScreen pushes only while home is on top of its stack.
    navigation->popToRootViewController(false);
    ((*home).*operation)();
}

}  // namespace breathward
