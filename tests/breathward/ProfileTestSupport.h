#pragma once
// What the tests of the registration page and the profile editor share: the
// registration screen opened from the home page as a person opens it, the
// profile editor opened by its button there, and the stack and alerts read as
// names and texts.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScreenTestSupport.h"
#include "breathward/ProfEditViewController.h"
#include "breathward/UserRegistrationViewController.h"
#include "platform/ui/Button.h"

namespace breathward::test {

class ProfileScreenTest : public ScreenTest {
protected:
    using Names = std::vector<std::string>;

    // Launches with stand-ins for the screens that these screens open, and
    // opens the registration page from the home page.
    void openRegistration() {
        launch();
        for (const char* identifier : {"Camera", "History", "Setting"}) registerStandIn(identifier);
        followLink(*homeScreen()->webView, "brw.app://user");
        registration = topScreen<UserRegistrationViewController>();
        ASSERT_NE(registration, nullptr) << "the home page's user link opens no registration";
        runFor(0);
        clearConsole();
    }

    // The button in the registration scene that opens the profile editor.
    std::shared_ptr<platform::ui::Button> editorButton() const {
        for (const auto& view : registration->view()->subviews()) {
            if (auto button = std::dynamic_pointer_cast<platform::ui::Button>(view)) return button;
        }
        return nullptr;
    }

    // Taps that button; the editor is presented in a navigation stack of its own.
    std::shared_ptr<ProfEditViewController> openEditor() {
        auto button = editorButton();
        if (!button) {
            ADD_FAILURE() << "the registration scene has no editor button";
            return nullptr;
        }
        auto tapped = port.tap(*button);
        EXPECT_TRUE(tapped) << (tapped ? "" : tapped.error().description);
        runPastTransition();
        return presentedEditor();
    }
    std::shared_ptr<ProfEditViewController> presentedEditor() const {
        auto presented = std::dynamic_pointer_cast<platform::ui::NavigationController>(
            registration->presentedViewController());
        if (!presented || presented->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<ProfEditViewController>(
            presented->viewControllers().front());
    }

    // The main stack, by screen.
    Names stackNames() const { return namesOf(stack()); }
    static Names namesOf(const std::vector<std::shared_ptr<platform::ui::ViewController>>& list) {
        Names names;
        for (const auto& screen : list) {
            if (std::dynamic_pointer_cast<HomeViewController>(screen)) {
                names.push_back("Home");
            } else if (std::dynamic_pointer_cast<UserRegistrationViewController>(screen)) {
                names.push_back("UserRegistration");
            } else if (std::dynamic_pointer_cast<ProfEditViewController>(screen)) {
                names.push_back("ProfEdit");
            } else if (auto standIn = std::dynamic_pointer_cast<StandInScreen>(screen)) {
                names.push_back(standIn->identifier);
            } else {
                names.push_back("?");
            }
        }
        return names;
    }

    std::optional<std::string> storedProfile() { return defaults().string("ProfileSetting"); }
    std::string pagesPhotoPath() const {
        return appContext->temporaryPath() + "www/profile/profile.jpg";
    }
    std::string keptPhotoPath() const { return homePath() + "/Documents/profile/profile.jpg"; }

    std::shared_ptr<UserRegistrationViewController> registration;
};

}  // namespace breathward::test
