#pragma once
// The last screen of a test: the page "check_result.html" filled with the
// reading, its verdict, the photos, the profile, the flight inputs and the
// time of the check. Having handed the flight inputs to the page it clears
// them, so that the next test starts with empty ones. It leaves to the home
// screen by its close button or the page's links.

#include <memory>
#include <optional>
#include <string>

#include "breathward/PageViewController.h"
#include "platform/ui/Button.h"

namespace breathward {

class ResultViewController : public PageViewController {
public:
    ResultViewController() : PageViewController("check_result.html") {}

    // Outlet, besides the web view.
    std::shared_ptr<platform::ui::Button> closeButton;

    // Set by the measurement screen before the push: the reading as the tester
    // reported it, and the outcome ("GOOD"), which this screen does not read.
    std::optional<std::string> measuredResult;
    std::optional<std::string> stautsResult;

    // The close button's action: back to the root screen.
    void onButtonClose();

    // "profile/upload.jpg?q=" + a new number while the test photo exists, else "".
    std::string uploadedPhotoUrl() const;
    void sendResultToPage();

    void fillPage() override { sendResultToPage(); }

protected:
    std::span<const PageRoute> routes() const override;
    void viewDidLoad() override;
};

// The storyboard's "ResultView" scene: the web view and the close button above it.
std::shared_ptr<ResultViewController> makeResultScene();

}  // namespace breathward
