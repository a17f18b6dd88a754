/*
 * Checks how tapping and resigning text fields drives the keyboard. SetUp shows a form screen with
 * two stacked text fields. Each field's didBeginEditing and didEndEditing handlers, and the
 * will-show and will-hide observers, append to one shared events log, so each test compares their
 * exact interleaving. The observers also collect each notification's end frame into frames and
 * require a Rect end frame and a double duration equal to kKeyboardAnimationDuration. TearDown
 * unregisters the fixture, because the default center outlives it and its lambdas capture this.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"

using namespace platform;
using namespace platform::ui;
using namespace platform::ui::test;

namespace {

class KeyboardTest : public UiTest {
protected:
    void SetUp() override {
        form = screen("form");
        showMainWindow(form);
        first = std::make_shared<TextField>(Rect{20, 20, 200, 40});
        second = std::make_shared<TextField>(Rect{20, 80, 200, 40});
        form->view()->addSubview(first);
        form->view()->addSubview(second);
        // Both fields get the same handlers; the captured name is what tells their entries apart
        // in the log.
        for (auto* field : {first.get(), second.get()}) {
            std::string name = field == first.get() ? "first" : "second";
            field->delegate.didBeginEditing = [this, name](TextField&) {
                events.push_back(name + " began");
            };
            field->delegate.didEndEditing = [this, name](TextField&) {
                events.push_back(name + " ended");
            };
        }
        auto& center = NotificationCenter::defaultCenter();
        for (const auto& name : {kKeyboardWillShowNotification, kKeyboardWillHideNotification}) {
            // Registered with this as owner, so TearDown and removeObserver(this, name) can drop
            // them again.
            center.addObserver(this, name, [this](const Notification& n) {
                events.push_back(n.name);
                const auto* frame =
                    std::any_cast<Rect>(&n.userInfo.at(kKeyboardFrameEndUserInfoKey));
                const auto* duration =
                    std::any_cast<double>(&n.userInfo.at(kKeyboardAnimationDurationUserInfoKey));
                // A failed ASSERT only returns from this lambda, so no frame is pushed and the
                // frame count checks in the tests fail instead.
                ASSERT_TRUE(frame && duration);
                frames.push_back(*frame);
                EXPECT_EQ(*duration, kKeyboardAnimationDuration);
            });
        }
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(this); }

    std::shared_ptr<RecordingController> form;
    std::shared_ptr<TextField> first, second;
    std::vector<std::string> events;
    std::vector<Rect> frames;
};

}  // namespace

TEST_F(KeyboardTest, TheKeyboardShowsForAFieldStaysWhilePassingOnAndHidesBelowTheScreen) {
    const Rect screenBounds = Screen::main().bounds();
    const Rect keyboard = port.keyboardFrame();
    EXPECT_EQ(keyboard.maxY(), screenBounds.maxY());

    // Tapping the second field while the first is editing ends the first, and the log shows a
    // second will-show with no will-hide between them.
    ASSERT_TRUE(port.tap(*first));
    ASSERT_TRUE(port.tap(*second));
    EXPECT_TRUE(second->isFirstResponder());
    EXPECT_FALSE(first->isFirstResponder());
    EXPECT_TRUE(second->resignFirstResponder());
    EXPECT_FALSE(second->resignFirstResponder());  // it has given the keyboard up already
    EXPECT_EQ(events,
              (std::vector<std::string>{"first began", kKeyboardWillShowNotification, "first ended",
                                        "second began", kKeyboardWillShowNotification,
                                        "second ended", kKeyboardWillHideNotification}));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], keyboard);
    EXPECT_EQ(frames[1], keyboard);
    // The hide frame is the shown frame moved down until its top meets the screen's bottom: same
    // x, width and height, with y equal to the screen's maxY.
    EXPECT_EQ(frames[2],
              Rect(keyboard.minX(), screenBounds.maxY(), keyboard.width(), keyboard.height()));
}

TEST_F(KeyboardTest, AFieldInNoWindowTakesNoKeyboardAndObserversCanGo) {
    auto loose = std::make_shared<TextField>(Rect{0, 0, 100, 40});
    // A field outside any window refuses first responder, and its delegate hears nothing.
    EXPECT_FALSE(loose->becomeFirstResponder());
    EXPECT_TRUE(events.empty());

    // Only will-show is removed, so the will-hide observer still logs.
    NotificationCenter::defaultCenter().removeObserver(this, kKeyboardWillShowNotification);
    ASSERT_TRUE(port.tap(*first));
    ASSERT_TRUE(first->resignFirstResponder());
    EXPECT_EQ(events, (std::vector<std::string>{"first began", "first ended",
                                                kKeyboardWillHideNotification}));
}

TEST_F(KeyboardTest, AFieldThatLeavesTheScreenGivesTheKeyboardUp) {
    ASSERT_TRUE(port.tap(*first));
    nav->pushViewController(screen("other"), true);
    EXPECT_TRUE(port.isKeyboardShown());  // still there while the push animates
    // Advancing by the transition duration completes the push, and only then has the field given
    // the keyboard up.
    runFor(HeadlessPort::kTransitionDuration);
    EXPECT_FALSE(port.isKeyboardShown());
    EXPECT_EQ(events, (std::vector<std::string>{"first began", kKeyboardWillShowNotification,
                                                "first ended", kKeyboardWillHideNotification}));
}
