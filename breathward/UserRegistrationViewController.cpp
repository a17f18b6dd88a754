/*
 * Builds the registration page's scene and runs its commands. Page links reach methods through the
 * route table, and fillPage hands the stored profile to the page. A camera photo is cut to a
 * square, saved twice, and the page is refilled so it shows the new photo. A save reads the form
 * back through WebPageBridge::requestPage, checks the required keys, stores the page's text
 * unchanged, then uploads the kept photo. Each step fetches the AppDelegate anew, and the steps
 * that need it return early when there is none.
 */
#include "breathward/UserRegistrationViewController.h"

#include <array>
#include <utility>

#include "breathward/AppDelegate.h"
#include "breathward/ProfEditViewController.h"
#include "breathward/StoredProfile.h"
#include "breathward/WebPageBridge.h"
#include "platform/core/Console.h"
#include "platform/core/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

namespace breathward {

using platform::Console;
using namespace platform::ui;

namespace {

// A square button that sits 6 in from the top and right edges. In a view 375 wide, its x is 375 -
// 44 - 6 = 325.
constexpr double kEditorButtonSize = 44;

// The page's form keys besides "language" and "theme", which have defaults of their own.
constexpr std::array kProfileTexts = {"last_name", "first_name", "middle_name", "shain_id",
                                      "company",   "branch",     "gender"};

// The checks of a saved form, in order: a key that is there with an empty value fails.
constexpr std::array<std::pair<const char*, const char*>, 6> kRequiredTexts = {{
    {"last_name", "Please input Last Name"},
    {"first_name", "Please input First Name"},
    {"shain_id", "Please input ID"},
    {"company", "Please input Company"},
    {"gender", "Please input Sex"},
    {"language", "Please input Language"},
}};

}  // namespace

std::shared_ptr<UserRegistrationViewController> makeUserRegistrationScene() {
    // The setup runs on the page scene's view. The button's action holds only a weak reference, so
    // a tap after the controller is gone does nothing.
    return makePageScene<UserRegistrationViewController>(
        [](UserRegistrationViewController& registration, View& view) {
            // In the page's title bar, on its free side.
            Rect bounds = view.bounds();
            auto editorButton = std::make_shared<Button>(Rect{
                bounds.maxX() - kEditorButtonSize - 6, 6, kEditorButtonSize, kEditorButtonSize});
            editorButton->setTitle("\u270E");
            editorButton->setTitleColor(Color::white());
            std::weak_ptr<UserRegistrationViewController> weak =
                registration.sharedSelf<UserRegistrationViewController>();
            editorButton->addAction(ControlEvent::touchUpInside, [weak](Control&) {
                if (auto self = weak.lock()) presentProfileEditor(*self);
            });
            view.addSubview(editorButton);
        });
}

// The table is built once and shared by every instance. It holds member pointers rather than
// instances, and the returned span stays valid because the array is static.
std::span<const PageRoute> UserRegistrationViewController::routes() const {
    static const PageRoute table[] = {
        route("home", &UserRegistrationViewController::popToRoot),
        // Back home only: a measurement starts from the home page's own check.
        route("check", &UserRegistrationViewController::popToRoot),
        route("history", &UserRegistrationViewController::showHistory),
        route("setting", &UserRegistrationViewController::showSetting),
        route("user", &UserRegistrationViewController::showUser),
        route("save-user", &UserRegistrationViewController::saveUser),
        route("take-picture", &UserRegistrationViewController::takePicture),
    };
    return table;
}

// The profile is loaded again on each call, so whatever was stored since the last fill shows. The
// call does nothing until the web view exists. photo_url gets a fresh query number so the page
// fetches the image again instead of reusing an old copy.
void UserRegistrationViewController::sendProfileToPage() {
    auto delegate = AppDelegate::shared();
    if (!delegate || !webView) return;
    auto profile = StoredProfile::loadForPage(delegate->context().standardUserDefaults());
    platform::json::Value page = {
        {"language", profile.pageLanguage()},
        {"theme", profile.value("theme")},
        {"photo_url", WebPageBridge::freshURL("profile/profile.jpg")},
    };
    // Copies each plain text key from the stored profile beside language, theme and photo_url.
    for (const char* key : kProfileTexts) page[key] = profile.value(key);
    WebPageBridge::callPage(*webView, "setJson", page);
}

void UserRegistrationViewController::takePicture() {
    auto delegate = AppDelegate::shared();
    // With no delegate, cameras is null, and the availability check decides with that.
    auto cameras = delegate ? delegate->context().cameras() : nullptr;
    if (!ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera, cameras)) {
        Console::writeLine("not support");
        return;
    }
    auto picker = std::make_shared<ImagePickerController>(cameras);
    picker->setSourceType(ImagePickerSourceType::camera);
    // Over the page rather than instead of it: the page is not loaded again when the picker
    // goes, so what was typed into the form before the photo stays.
    picker->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    std::weak_ptr<UserRegistrationViewController> weak =
        sharedSelf<UserRegistrationViewController>();
    // If the controller is gone when the photo arrives, the picker is still dismissed so it does
    // not stay on screen.
    picker->delegate.didFinishPickingMedia = [weak](ImagePickerController& picker,
                                                    const ImagePickerMediaInfo& info) {
        if (auto self = weak.lock()) {
            self->savePickedImage(picker, info);
        } else {
            picker.dismiss(true);
        }
    };
    picker->delegate.didCancel = [](ImagePickerController& picker) { picker.dismiss(true); };
    present(picker, true);
}

void UserRegistrationViewController::savePickedImage(ImagePickerController& picker,
                                                     const ImagePickerMediaInfo& info) {
    auto delegate = AppDelegate::shared();
    if (!info.originalImage || !delegate) {
        picker.dismiss(true);
        return;
    }
    // The same square goes to the copy under www/profile, named like the page's photo_url, and to
    // the kept profile photo, both at quality 1.0. Both writes come before sendProfileToPage, so
    // the page is refilled only after they were handed over. The picker is dismissed last.
    auto square = AppDelegate::croppedToCenterSquare(*info.originalImage);
    delegate->saveJpeg(square, delegate->temporaryPath() + "www/profile/profile.jpg", 1.0);
    delegate->saveJpeg(square, delegate->profilePhotoPath(), 1.0);
    sendProfileToPage();
    picker.dismiss(true);
}

void UserRegistrationViewController::saveUser() {
    // The callback holds a strong reference, so the controller lives until the page answers.
    // Nothing is asked when the web view does not exist.
    auto self = sharedSelf<UserRegistrationViewController>();
    if (!self || !webView) return;
    WebPageBridge::requestPage(
        *webView, "getJson", [self](const std::string& text, const platform::json::Value& answer) {
            self->handleUserJson(text, answer);
        });
}

void UserRegistrationViewController::handleUserJson(const std::string& text,
                                                    const platform::json::Value& answer) {
    auto form = platform::json::textObject(answer);
    // An answer that yields no text object ends the save silently.
    if (!form) return;
    // Keys are checked in table order, and only the first failure is shown. With last_name and
    // company both empty, only "Please input Last Name" appears.
    for (const auto& [key, message] : kRequiredTexts) {
        auto found = form->find(key);
        // Only a key that is there and empty is refused; a missing one passes.
        if (found != form->end() && found->second.empty()) {
            showAlert("Error", message);
            return;
        }
    }
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    // Kept as the page wrote it, keys it added included.
    if (auto stored = storeSettings(delegate->context(), {{kProfileSettingKey, text}}); !stored) {
        // The upload would name the photo by the profile still stored.
        showAlert("Error", stored.error().description);
        return;
    }
    // The upload is stamped with the current time and only runs when a photo file exists. Without
    // one, the registration still succeeds.
    if (platform::FileManager::fileExists(delegate->profilePhotoPath())) {
        delegate->uploadPhoto(platform::WallClock::now(), "profile");
    }
    showAlert("", "Registration successful");
}

void UserRegistrationViewController::showAlert(const std::string& title,
                                               const std::string& message) {
    // A single OK action with no handler, so the alert only closes.
    auto alert = std::make_shared<AlertController>(title, message, AlertControllerStyle::alert);
    alert->addAction(std::make_shared<AlertAction>("OK", AlertActionStyle::defaultStyle));
    present(alert, true);
}

}  // namespace breathward
