#pragma once
// The headless port: shows the screen model to no display, deterministically,
// for tests. A test makes its own port and application, drives them as a
// person would, and reads what a person would see, in the main run loop's
// virtual time (the port switches the loop to its virtual clock while it
// lives). Animated transitions finish kTransitionDuration after they start,
// when the test runs the loop; unanimated ones at once.
//
//     HeadlessPort port;
//     Application app(port);
//     ... build a window, push screens ...
//     ASSERT_TRUE(port.tap(*screen->buttonSave));
//     RunLoop::main().runFor(1);
//     EXPECT_EQ(port.frontAlert()->message(), "...");
//
// A person's action fails, with the reason, when a person could not do it:
// the control is hidden, transparent, of no size, in no shown window, under
// another view or window (an overlay, an alert), or disabled.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/ui/Port.h"
#include "platform/ui/TableView.h"
#include "platform/ui/headless/ScriptedWebEngine.h"

namespace platform {
class Image;
class Timer;
}  // namespace platform

namespace platform::ui {

class AlertController;
class ImagePickerController;
class ImageView;
class NavigationController;
class SegmentedControl;
class TextField;
class ViewController;
class WebView;

class BW_EXPORT HeadlessPort final : public Port {
public:
    static constexpr double kTransitionDuration = 0.3;

    struct Options {
        Rect screenBounds{0, 0, 480, 800};
        double keyboardHeight = 300;
        // Font families the display has; others fall back to the system font.
        std::vector<std::string> fontFamilies;
    };

    HeadlessPort();
    explicit HeadlessPort(Options options);
    ~HeadlessPort() override;
    HeadlessPort(const HeadlessPort&) = delete;
    HeadlessPort& operator=(const HeadlessPort&) = delete;

    // --- Port ---
    Rect mainScreenBounds() const override { return options_.screenBounds; }
    Rect keyboardFrame() const override;
    bool hasFontFamily(const std::string& family) const override;
    void windowChanged(Window& window) override;
    void viewChanged(View& view, ViewChange change, double animationDuration) override;
    void showTransition(const std::shared_ptr<Transition>& transition) override;
    std::shared_ptr<WebEngine> makeWebEngine(WebEngineClient& client) override;
    void openURL(const std::string& url, std::function<void(bool)> completion) override;

    // --- What a person sees ---
    // Shown windows, bottom to top.
    std::vector<std::shared_ptr<Window>> windows() const;
    // The navigation controller at the root of the lowest shown window that has one.
    std::shared_ptr<NavigationController> navigationController() const;
    std::vector<std::shared_ptr<ViewController>> navigationStack() const;
    std::shared_ptr<ViewController> topViewController() const;
    // Alerts presented in shown windows, bottom to top; the front one takes input.
    std::vector<std::shared_ptr<AlertController>> alerts() const;
    std::shared_ptr<AlertController> frontAlert() const;
    // In a shown window, with no hidden or transparent view on the way up.
    bool isOnScreen(const View& view) const;
    // The text a view shows: a label's text, a button's title, a text field's
    // text (one bullet per character when it is secure), a segmented
    // control's selected title; empty for other views.
    std::string shownText(const View& view) const;
    // The image, or the animation's frame, that shows now; null for none.
    const Image* shownImage(const ImageView& view) const;
    bool isKeyboardShown() const;
    // The test page of a web view (made on first use); valid while the view lives.
    ScriptedWebEngine* page(WebView& view) const;
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    // The image picker presented in a shown window (the front one); null for none.
    std::shared_ptr<ImagePickerController> imagePicker() const;

    struct TransitionRecord {
        Transition::Kind kind;
        bool animated;
        std::weak_ptr<ViewController> from;
        std::weak_ptr<ViewController> to;
    };
    // Every transition shown, oldest first.
    const std::vector<TransitionRecord>& transitions() const { return transitions_; }
    struct AnimatedChange {
        const View* view;
        ViewChange change;
        double duration;
    };
    // Every change made inside View::animate, oldest first.
    const std::vector<AnimatedChange>& animatedChanges() const { return animatedChanges_; }

    // --- A person's actions ---
    // A button's tap sends touch up inside; a text field's tap gives it the keyboard.
    Result<void> tap(View& view);
    // Taps the field when it lacks the keyboard, then types character by
    // character at the end of the text, each through the delegate.
    Result<void> typeText(TextField& field, const std::string& text);
    // The delete key, count times, at the end of the text.
    Result<void> deleteBackward(TextField& field, std::size_t count = 1);
    Result<void> pressReturn(TextField& field);
    // A segment that is not selected yet is selected and sends value changed.
    Result<void> chooseSegment(SegmentedControl& control, int index);
    // Presses a button of the front alert.
    Result<void> pressAlertButton(const std::string& title);
    // The back button of the navigation bar.
    Result<void> tapBackButton();
    Result<void> tapRow(TableView& table, IndexPath indexPath);
    // Swipes the row and presses its delete button.
    Result<void> swipeToDelete(TableView& table, IndexPath indexPath);
    // Follows a link on a page that shows.
    Result<ScriptedWebEngine::Outcome> followLink(WebView& view, std::optional<std::string> url);
    // The shutter of the image picker that shows: the picture is the camera's frame then,
    // and reaches the picker's delegate once the camera has given it (run the loop until
    // it has, RunLoop::runUntil: the camera's frames come in real time).
    Result<void> takePicture();
    // The image picker's cancel button; the delegate hears of it on the next turn.
    Result<void> cancelImagePicker();

private:
    Result<void> checkReachable(const View& view, const std::string& what) const;

    Options options_;
    bool wasVirtual_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::vector<std::string> openedURLs_;
    std::vector<TransitionRecord> transitions_;
    std::vector<AnimatedChange> animatedChanges_;
    // Blocks posted to the run loop run only while this lives.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::ui
