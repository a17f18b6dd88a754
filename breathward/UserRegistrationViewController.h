#pragma once
// The page "user_registration.html", on which a person registers the profile
// kept under "ProfileSetting" and takes the face photo with the camera. The
// page is filled with the stored profile and the photo's address; its saved
// form is checked, kept as the page returned it, and the kept photo uploaded.

#include <memory>

#include "breathward/BaseViewController.h"
#include "breathward/WebPageBridge.h"
#include "platform/foundation/Json.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/WebView.h"

namespace breathward {

class UserRegistrationViewController : public BaseViewController {
public:
    // Outlet.
    std::shared_ptr<platform::ui::WebView> webView;

    bool prefersStatusBarHidden() const override { return true; }

    void sendProfileToPage();
    // Command "brw.app://take-picture": the camera's picker, when the camera opens.
    void takePicture();
    // The picker's picture, cut to a square, as the pages' copy and the kept photo.
    void savePickedImage(platform::ui::ImagePickerController& picker,
                         const platform::ui::ImagePickerMediaInfo& info);
    // Command "brw.app://save-user": the page's form, through handleUserJson.
    void saveUser();
    // Back to the home screen, then its history, settings or a new registration.
    void showHistory();
    void showSetting();
    void showUser();

    void loadPage();
    // The page's form, as parsed from its "getJson();" answer.
    void handleUserJson(const std::string& text, const platform::json::Value& answer);

    // The web view's navigation delegate.
    void didFinishNavigation() { sendProfileToPage(); }
    void decidePolicy(const platform::ui::NavigationAction& action,
                      platform::ui::DecisionHandler decide);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void showAlert(const std::string& title, const std::string& message);
    void popToRoot();
};

// The storyboard's "UserRegistration" scene: the web view, and a button in its
// top corner that presents the profile editor ("ProfEdit") over it.
std::shared_ptr<UserRegistrationViewController> makeUserRegistrationScene();

}  // namespace breathward
