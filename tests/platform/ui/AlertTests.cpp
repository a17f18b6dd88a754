/*
 * Tests alerts on the headless UI port: alert windows are ordered by level above the main window,
 * they block taps beneath them, and an action's handler runs only after the dismissal animation.
 * The fixture shows a home screen with a button that counts its taps. Helpers build an error alert
 * whose OK handler logs its message and title, and can show such an alert in a window of its own.
 * Tests then drive the port's tap and button-press calls and advance the clock with runFor.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"

using namespace platform;
using namespace platform::ui;
using namespace platform::ui::test;

namespace {

// One transition's length; running the clock this long lets a presentation or dismissal finish.
constexpr double kAnimation = HeadlessPort::kTransitionDuration;

class AlertTest : public UiTest {
protected:
    void SetUp() override {
        home = screen("home");
        showMainWindow(home);
        button = std::make_shared<Button>(Rect{10, 100, 200, 50});
        button->addAction(ControlEvent::touchUpInside, [this](Control&) { ++taps; });
        home->view()->addSubview(button);
        // Empties the log of what showing the home screen recorded, so each test's checks start
        // from nothing.
        take();
    }

    // An alert in a window of its own one level above the alert level, as a
    // measurement failure shows it.
    std::shared_ptr<Window> showAlertInOwnWindow(std::shared_ptr<AlertController> alert) {
        // The window covers the whole main screen, and being made key moves the key window off the
        // main one while the alert is shown.
        auto alertWindow = std::make_shared<Window>(Screen::main().bounds());
        alertWindow->setRootViewController(std::make_shared<ViewController>());
        alertWindow->setWindowLevel(kWindowLevelAlert + 1);
        // Makes the window hide once its alert is dismissed; without this it stays and keeps
        // blocking the screens below.
        alertWindow->setHidesWhenPresentationEnds(true);
        alertWindow->makeKeyAndVisible();
        EXPECT_TRUE(alertWindow->rootViewController()->present(alert, true));
        // Callers keep at most a weak_ptr to this window, so its expiring shows it was let go once
        // hidden.
        return alertWindow;
    }

    // The OK handler appends the message and the button title, so pressing OK on "Failed" logs
    // "Failed OK"; message is captured by value so it outlives this call.
    std::shared_ptr<AlertController> errorAlert(const std::string& message) {
        auto alert = std::make_shared<AlertController>("Error", message);
        alert->addAction(std::make_shared<AlertAction>(
            "OK", AlertActionStyle::defaultStyle, [this, message](AlertAction& action) {
                log->push_back(message + " " + action.title());
            }));
        return alert;
    }

    std::shared_ptr<RecordingController> home;
    std::shared_ptr<Button> button;
    int taps = 0;
};

// Levels come in the order port.windows() gives them, which the ordering test shows runs from
// lowest to highest.
std::vector<WindowLevel> levels(const std::vector<std::shared_ptr<Window>>& windows) {
    std::vector<WindowLevel> result;
    for (const auto& window : windows) result.push_back(window->windowLevel());
    return result;
}

}  // namespace

TEST_F(AlertTest, AnAlertInItsOwnWindowLiesAboveEverythingAndGoesWithItsWindow) {
    std::weak_ptr<Window> alertWindow = showAlertInOwnWindow(errorAlert("Failed"));
    EXPECT_EQ(levels(port.windows()),
              (std::vector<WindowLevel>{kWindowLevelNormal, kWindowLevelAlert + 1}));
    EXPECT_EQ(app.keyWindow(), alertWindow.lock());
    ASSERT_NE(port.frontAlert(), nullptr);
    EXPECT_EQ(port.frontAlert()->title(), "Error");
    EXPECT_EQ(port.frontAlert()->message(), "Failed");

    // The button is visible but covered, so the tap fails with a reason naming the covering
    // window's level.
    auto blocked = port.tap(*button);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().description, "the control is under a window of level alert + 1");

    // The handler runs once the alert has gone; then its window goes too.
    ASSERT_TRUE(port.pressAlertButton("OK"));
    // Pressing only starts the dismissal; the handler waits for the animation to end.
    EXPECT_TRUE(log->empty());
    runFor(kAnimation);
    EXPECT_EQ(take(), (Log{"Failed OK"}));
    EXPECT_EQ(port.alerts().size(), 0u);
    EXPECT_EQ(levels(port.windows()), (std::vector<WindowLevel>{kWindowLevelNormal}));
    // The test held only a weak reference, so expiry means the hidden window was released.
    EXPECT_TRUE(alertWindow.expired());
    // The fixture's main window is key again once the alert window goes.
    EXPECT_EQ(app.keyWindow(), window);
    ASSERT_TRUE(port.tap(*button));
    EXPECT_EQ(taps, 1);
}

TEST_F(AlertTest, TwoAlertsInTwoWindowsTakeTheirButtonsFrontFirst) {
    std::weak_ptr<Window> first = showAlertInOwnWindow(errorAlert("Failed"));
    std::weak_ptr<Window> second = showAlertInOwnWindow(errorAlert("Canceled"));
    EXPECT_EQ(port.alerts().size(), 2u);
    // The later alert is in front, so the first press answers it and the second answers the one
    // beneath.
    EXPECT_EQ(port.frontAlert()->message(), "Canceled");
    ASSERT_TRUE(port.pressAlertButton("OK"));
    runFor(kAnimation);
    ASSERT_TRUE(port.pressAlertButton("OK"));
    runFor(kAnimation);
    EXPECT_EQ(take(), (Log{"Canceled OK", "Failed OK"}));
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(second.expired());
}

TEST_F(AlertTest, AWindowThatIsNotToldToGoStaysAboveTheScreens) {
    // Unlike showAlertInOwnWindow, this window is not told to hide when its presentation ends, so
    // it outlives its alert and blocks taps until hidden by hand.
    auto alertWindow = std::make_shared<Window>(Screen::main().bounds());
    alertWindow->setRootViewController(std::make_shared<ViewController>());
    alertWindow->setWindowLevel(kWindowLevelAlert);
    alertWindow->makeKeyAndVisible();
    ASSERT_TRUE(alertWindow->rootViewController()->present(errorAlert("Failed"), false));
    ASSERT_TRUE(port.pressAlertButton("OK"));
    runFor(kAnimation);
    EXPECT_EQ(levels(port.windows()),
              (std::vector<WindowLevel>{kWindowLevelNormal, kWindowLevelAlert}));
    EXPECT_FALSE(port.tap(*button));
    alertWindow->setHidden(true);
    EXPECT_TRUE(port.tap(*button));
}

TEST_F(AlertTest, WindowsAreOrderedByLevelWhateverOrderTheyShowIn) {
    // The alert-level window is shown first, yet the list still puts the status-bar window beneath
    // it.
    auto high = std::make_shared<Window>(Screen::main().bounds());
    high->setWindowLevel(kWindowLevelAlert);
    high->setHidden(false);
    auto middle = std::make_shared<Window>(Screen::main().bounds());
    middle->setWindowLevel(kWindowLevelStatusBar);
    middle->setHidden(false);
    EXPECT_EQ(
        levels(port.windows()),
        (std::vector<WindowLevel>{kWindowLevelNormal, kWindowLevelStatusBar, kWindowLevelAlert}));
    // Shown without being made key: the key window stays.
    EXPECT_EQ(app.keyWindow(), window);
}

TEST_F(AlertTest, AnAlertOverAScreenKeepsTheScreenOnItsLifeCycleAndTakesTheTouches) {
    auto alert =
        std::make_shared<AlertController>("Camera Access", "Camera permission is required");
    int settings = 0;
    alert->addAction(std::make_shared<AlertAction>(
        "Cancel", AlertActionStyle::cancel, [&](AlertAction&) { log->push_back("Cancel"); }));
    alert->addAction(std::make_shared<AlertAction>("Setting", AlertActionStyle::defaultStyle,
                                                   [&](AlertAction&) { ++settings; }));
    // Presenting an alert leaves the home screen on its life cycle; its button stays on screen but
    // lies under the alert.
    ASSERT_TRUE(home->present(alert, true));
    runFor(kAnimation);
    EXPECT_TRUE(take().empty());  // the screen neither disappears nor appears
    EXPECT_TRUE(port.isOnScreen(*button));
    EXPECT_FALSE(port.tap(*button));

    // A near-miss title fails, and the error lists every title the alert has, in the order they
    // were added.
    auto missing = port.pressAlertButton("Settings");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().description,
              "the alert has no button \"Settings\" (it has \"Cancel\", \"Setting\")");
    ASSERT_TRUE(port.pressAlertButton("Setting"));
    // A second press while the alert goes does nothing.
    EXPECT_FALSE(port.pressAlertButton("Cancel"));
    runFor(kAnimation);
    EXPECT_EQ(settings, 1);
    // The Cancel handler never ran, since the second press was refused.
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_TRUE(port.tap(*button));
}

TEST_F(AlertTest, AProgressAlertWithASpinnerIsReplacedByItsResultAtOnce) {
    // A progress alert has no actions and a spinner added to its view, so no button press can end
    // it.
    auto progress = std::make_shared<AlertController>("", "Please wait...");
    auto spinner =
        std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::gray, Rect{10, 5, 50, 50});
    // A new indicator starts stopped and hidden; startAnimating shows it.
    EXPECT_TRUE(spinner->isHidden());  // stopped
    spinner->startAnimating();
    progress->view()->addSubview(spinner);
    ASSERT_TRUE(home->present(progress, true));
    EXPECT_TRUE(progress->actions().empty());
    EXPECT_TRUE(port.isOnScreen(*spinner));
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(port.pressAlertButton("OK"));

    // The send ended: the progress goes without animation and the result
    // comes in the same turn.
    home->dismiss(false);
    // Dismissing without animation clears the way at once, so a new alert can be presented in the
    // same turn and only one alert exists.
    ASSERT_TRUE(home->present(errorAlert("メール送信に失敗しました。"), true));
    EXPECT_EQ(port.alerts().size(), 1u);
    EXPECT_EQ(port.frontAlert()->message(), "メール送信に失敗しました。");
    // The spinner left the screen with the progress alert; stopping it hides it again.
    EXPECT_FALSE(port.isOnScreen(*spinner));
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
}
