#pragma once
// The root screen: the page "home.html", on which a person enters a flight and
// starts a test or opens the history, the settings or the registration. Before
// a test it checks the permissions, the stored profile and the profile photo,
// hands the page's flight inputs to the application delegate and opens the
// measurement screen. The other page screens come back to it through
// returnHomeAndRun.

#include <memory>
#include <string>

#include "breathward/PageViewController.h"
#include "platform/foundation/Json.h"

namespace breathward {

class HomeViewController : public PageViewController {
public:
    HomeViewController() : PageViewController("home.html") {}

    // An alert with "Cancel" and "Setting", the latter opening the system settings.
    void showPermissionAlert(const std::string& title, const std::string& message);
    // Command "brw.app://check".
    void startCheck();
    void showCamera();
    void showHistory() override;
    void showUserRegistration();
    void showSetting() override;

    // The pages' copy of the profile photo, or the "Profile" image without one.
    void prepareProfilePhoto();
    void sendProfileToPage();
    // The page's flight inputs, as parsed from its "getJson();" answer.
    void handleCheckJson(const platform::json::Value& answer);
    // Pushes the storyboard "Main"'s scene without animation; nothing for an
    // identifier the storyboard lacks, or when this screen is not on top of a stack.
    void pushScreen(const std::string& identifier);
    static void openSystemSettings();

    void fillPage() override { sendProfileToPage(); }

protected:
    std::span<const PageRoute> routes() const override;
    void viewDidLoad() override;

private:
    void showErrorAlert(const std::string& message);
};

// The storyboard's home scene, its web view bound as the outlet.
std::shared_ptr<HomeViewController> makeHomeScene();

// One of the home screen's operations, run after returning to it.
using HomeOperation = void (HomeViewController::*)();
// Pops the caller's navigation stack to its root without animation and runs
// the operation there; nothing when the caller is on no stack or the stack's
// root is not the home screen.
void returnHomeAndRun(platform::ui::ViewController& caller, HomeOperation operation);

}  // namespace breathward
