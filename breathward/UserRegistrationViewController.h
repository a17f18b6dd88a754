#pragma once
// The page "user_registration.html", on which a person registers the profile
// kept under "ProfileSetting" and takes the face photo with the camera. The
// page is filled with the stored profile and the photo's address; its saved
// form is checked, kept as the page returned it, and the kept photo uploaded.

#include <memory>

#include "breathward/PageViewController.h"
#include "platform/foundation/Json.h"
#include "platform/ui/ImagePickerController.h"

namespace breathward {

class UserRegistrationViewController : public PageViewController {
public:
    UserRegistrationViewController() : PageViewController("user_registration.html") {}

    void sendProfileToPage();
    // Command "brw.app://take-picture": the camera's picker, when the camera opens.
    void takePicture();
    // The picker's picture, cut to a square, as the pages' copy and the kept photo.
    void savePickedImage(platform::ui::ImagePickerController& picker,
                         const platform::ui::ImagePickerMediaInfo& info);
    // Command "brw.app://save-user": the page's form, through handleUserJson.
    void saveUser();

    // The page's form, as parsed from its "getJson();" answer.
    void handleUserJson(const std::string& text, const platform::json::Value& answer);

    void fillPage() override { sendProfileToPage(); }

protected:
    std::span<const PageRoute> routes() const override;

private:
    void showAlert(const std::string& title, const std::string& message);
};

// The storyboard's "UserRegistration" scene: the web view, and a button in its
// top corner that presents the profile editor ("ProfEdit") over it.
std::shared_ptr<UserRegistrationViewController> makeUserRegistrationScene();

}  // namespace breathward
