/*
 * Implements the port without a display: it records what the screen model asks of it and lets a
 * test act and look as a person would. Port calls append to record vectors (transitions, animated
 * changes, opened URLs) or finish transitions on virtual-clock timers. Queries read the shown
 * windows from the Application each time. Each action first calls checkReachable, which rejects a
 * view that is hidden, transparent, of no size, in no shown window, under a higher window or not
 * hit at its centre, and then drives the field, control, table, alert or navigation controller
 * directly. The port switches the main run loop to its virtual clock while it lives.
 */
#include "platform/ui/headless/HeadlessPort.h"

#include <algorithm>

#include "platform/core/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// Alpha below 0.01 counts as invisible in hit testing, isOnScreen and checkReachable alike.
constexpr double kInvisibleAlpha = 0.01;

Error failure(std::string description) { return Error{0, std::move(description)}; }

// The frontmost view at a point in the view's own coordinates that takes a
// touch, as the phone finds it: only inside every view on the way down,
// later subviews first.
const View* hitTest(const View& view, Point point) {
    // A hidden or nearly transparent view hides its whole subtree from touches.
    if (view.isHidden() || view.alpha() < kInvisibleAlpha) return nullptr;
    if (!view.bounds().contains(point)) return nullptr;
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        const View& sub = **it;
        // Moves the point into the subview's bounds: with frame origin (10,20) and bounds origin
        // (0,5), point (15,30) becomes (5,15).
        Point inSub{point.x - sub.frame().minX() + sub.bounds().minX(),
                    point.y - sub.frame().minY() + sub.bounds().minY()};
        if (const View* hit = hitTest(sub, inSub)) return hit;
    }
    // A view that takes no touches returns null, so earlier siblings and then its superview get
    // their turn.
    return view.receivesTouches() ? &view : nullptr;
}

std::string describeLevel(WindowLevel level) {
    if (level == kWindowLevelNormal) return "normal";
    if (level == kWindowLevelAlert) return "alert";
    if (level == kWindowLevelAlert + 1) return "alert + 1";
    return std::to_string(level);
}

}  // namespace

HeadlessPort::HeadlessPort() : HeadlessPort(Options{}) {}

HeadlessPort::HeadlessPort(Options options)
    : options_(std::move(options)), wasVirtual_(RunLoop::main().isVirtual()) {
    RunLoop::main().useVirtualClock();
}

HeadlessPort::~HeadlessPort() {
    *alive_ = false;
    // Invalidating the timers keeps animated transitions from finishing after the port is gone.
    for (auto& timer : timers_) timer->invalidate();
    if (!wasVirtual_) RunLoop::main().useRealClock();
}

Rect HeadlessPort::keyboardFrame() const {
    const Rect& screen = options_.screenBounds;
    // The keyboard is the bottom strip of the screen: with 480×800 and height 300 it is {0, 500,
    // 480, 300}.
    return {screen.minX(), screen.maxY() - options_.keyboardHeight, screen.width(),
            options_.keyboardHeight};
}

bool HeadlessPort::hasFontFamily(const std::string& family) const {
    return std::find(options_.fontFamilies.begin(), options_.fontFamilies.end(), family) !=
           options_.fontFamilies.end();
}

void HeadlessPort::windowChanged(Window&) {
    // Windows are read from the application when a test asks.
}

void HeadlessPort::viewChanged(View& view, ViewChange change, double animationDuration) {
    // Only animated changes are recorded; immediate ones leave no trace.
    if (animationDuration > 0) animatedChanges_.push_back({&view, change, animationDuration});
}

void HeadlessPort::showTransition(const std::shared_ptr<Transition>& transition) {
    transitions_.push_back(
        {transition->kind(), transition->isAnimated(), transition->from(), transition->to()});
    // An unanimated transition finishes inside this call.
    if (!transition->isAnimated()) {
        transition->finish();
        return;
    }
    // Finished timers are pruned so the list does not grow with every animated transition.
    std::erase_if(timers_, [](const std::shared_ptr<Timer>& timer) { return !timer->isValid(); });
    timers_.push_back(transition->finishAfter(kTransitionDuration));
}

std::shared_ptr<WebEngine> HeadlessPort::makeWebEngine(WebEngineClient& client) {
    return std::make_shared<ScriptedWebEngine>(client);
}

void HeadlessPort::openURL(const std::string& url, std::function<void(bool)> completion) {
    openedURLs_.push_back(url);
    if (!completion) return;
    // Any URL with a colon counts as opened: "mailto:x" gives true, "page" gives false.
    bool opens = url.find(':') != std::string::npos;
    std::weak_ptr<bool> alive = alive_;
    // The completion runs on a later turn, and only if the port still exists: the weak pointer
    // expires with alive_.
    RunLoop::main().dispatch([alive, opens, completion = std::move(completion)] {
        if (alive.lock()) completion(opens);
    });
}

std::vector<std::shared_ptr<Window>> HeadlessPort::windows() const {
    Application* app = Application::shared();
    return app ? app->windows() : std::vector<std::shared_ptr<Window>>{};
}

std::shared_ptr<NavigationController> HeadlessPort::navigationController() const {
    // Looks only at window roots, bottom to top, so a presented navigation controller is not
    // found.
    for (const auto& window : windows()) {
        if (auto nav =
                std::dynamic_pointer_cast<NavigationController>(window->rootViewController())) {
            return nav;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<ViewController>> HeadlessPort::navigationStack() const {
    auto nav = navigationController();
    return nav ? nav->viewControllers() : std::vector<std::shared_ptr<ViewController>>{};
}

std::shared_ptr<ViewController> HeadlessPort::topViewController() const {
    auto nav = navigationController();
    return nav ? nav->topViewController() : nullptr;
}

std::vector<std::shared_ptr<AlertController>> HeadlessPort::alerts() const {
    std::vector<std::shared_ptr<AlertController>> shown;
    for (const auto& window : windows()) {
        auto controller = window->rootViewController();
        // The walk starts at the root's presented controller, so a root that is itself an alert is
        // not counted. Later windows come later, so back() is the frontmost alert.
        while (controller) {
            controller = controller->presentedViewController();
            if (auto alert = std::dynamic_pointer_cast<AlertController>(controller)) {
                shown.push_back(alert);
            }
        }
    }
    return shown;
}

std::shared_ptr<AlertController> HeadlessPort::frontAlert() const {
    auto shown = alerts();
    return shown.empty() ? nullptr : shown.back();
}

bool HeadlessPort::isOnScreen(const View& view) const {
    const View* root = &view;
    // Climbs to the top ancestor; the view shows only if that ancestor is a shown window.
    for (const View* v = &view; v; v = v->superview()) {
        if (v->isHidden() || v->alpha() < kInvisibleAlpha) return false;
        root = v;
    }
    auto shown = windows();
    return std::any_of(shown.begin(), shown.end(),
                       [&](const std::shared_ptr<Window>& window) { return window.get() == root; });
}

std::string HeadlessPort::shownText(const View& view) const {
    if (const auto* label = dynamic_cast<const Label*>(&view)) return label->text();
    if (const auto* button = dynamic_cast<const Button*>(&view)) return button->title();
    if (const auto* field = dynamic_cast<const TextField*>(&view)) {
        if (!field->isSecureTextEntry()) return field->text();
        std::string bullets;
        // One bullet for each unit of the field's length.
        for (std::size_t i = 0; i < field->length(); ++i) bullets += "\u2022";
        return bullets;
    }
    if (const auto* segments = dynamic_cast<const SegmentedControl*>(&view)) {
        return segments->titleForSegment(segments->selectedSegmentIndex());
    }
    return {};
}

const Image* HeadlessPort::shownImage(const ImageView& view) const {
    // Reading the image at the current virtual time makes animated image views deterministic.
    return view.shownImageAt(RunLoop::main().now());
}

std::shared_ptr<ImagePickerController> HeadlessPort::imagePicker() const {
    std::shared_ptr<ImagePickerController> front;
    for (const auto& window : windows()) {
        // The chain includes the root, and the last picker found wins: the frontmost in the
        // highest window.
        for (auto controller = window->rootViewController(); controller;
             controller = controller->presentedViewController()) {
            if (auto picker = std::dynamic_pointer_cast<ImagePickerController>(controller)) {
                front = picker;
            }
        }
    }
    return front;
}

bool HeadlessPort::isKeyboardShown() const {
    Application* app = Application::shared();
    // Any first responder counts as a shown keyboard.
    return app && app->firstResponder() != nullptr;
}

ScriptedWebEngine* HeadlessPort::page(WebView& view) const {
    // Null when the view's engine is not a ScriptedWebEngine or no application runs; the call may
    // create the engine.
    return dynamic_cast<ScriptedWebEngine*>(view.engine());
}

Result<void> HeadlessPort::checkReachable(const View& view, const std::string& what) const {
    for (const View* v = &view; v; v = v->superview()) {
        if (v->isHidden()) {
            return failure(what + (v == &view ? " is hidden" : " lies in a hidden view"));
        }
        if (v->alpha() < kInvisibleAlpha) {
            return failure(what + (v == &view ? " is transparent" : " lies in a transparent view"));
        }
    }
    Window* window = view.window();
    auto shown = windows();
    auto own = std::find_if(shown.begin(), shown.end(),
                            [&](const std::shared_ptr<Window>& w) { return w.get() == window; });
    if (!window || own == shown.end()) return failure(what + " is in no shown window");
    // The touch point is the centre of this converted rect, tested against window frames and then
    // in the hit test.
    Rect rect = view.convertRectToView(view.bounds(), nullptr);
    if (rect.isEmpty()) return failure(what + " has no size");
    // A person touches its middle; the frontmost window there takes the touch.
    Point touch{rect.midX(), rect.midY()};
    // Windows are searched top down. The first whose frame holds the point must be the view's own
    // window: a button covered by an alert window fails with "under a window of level alert". If
    // none holds it, the hit test decides.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (!(*it)->frame().contains(touch)) continue;
        if (it->get() != window) {
            return failure(what + " is under a window of level " +
                           describeLevel((*it)->windowLevel()));
        }
        break;
    }
    const View* hit = hitTest(*window, touch);
    if (!hit) return failure(what + " lies outside the views that hold it");
    // A hit on a subview of the target, such as a label inside a button, counts as a hit on the
    // target.
    if (hit != &view && !hit->isDescendantOf(view)) return failure(what + " is under another view");
    return {};
}

Result<void> HeadlessPort::tap(View& view) {
    // A text field's tap gives it the keyboard instead of sending actions.
    if (auto field = dynamic_cast<TextField*>(&view)) {
        if (auto reachable = checkReachable(view, "the text field"); !reachable) return reachable;
        if (!field->isEnabled()) return failure("the text field is disabled");
        if (!field->becomeFirstResponder()) return failure("the text field takes no keyboard");
        return {};
    }
    auto control = dynamic_cast<Control*>(&view);
    if (!control) return failure("only controls take taps");
    if (auto reachable = checkReachable(view, "the control"); !reachable) return reachable;
    if (!control->isEnabled()) return failure("the control is disabled");
    control->sendActions(ControlEvent::touchUpInside);
    return {};
}

Result<void> HeadlessPort::typeText(TextField& field, const std::string& text) {
    // Keeps the field alive through the delegate calls each insertion can make.
    auto keep = field.sharedSelf<TextField>();
    if (!field.isFirstResponder()) {
        if (auto tapped = tap(field); !tapped) return tapped;
    }
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i + 1;
        // UTF-8 continuation bytes (10xxxxxx) stay with their lead byte, so "é" is one insertion
        // and "ab" is two.
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        field.replaceCharacters({field.length(), 0}, text.substr(i, next - i));
        i = next;
    }
    return {};
}

Result<void> HeadlessPort::deleteBackward(TextField& field, std::size_t count) {
    auto keep = field.sharedSelf<TextField>();
    if (!field.isFirstResponder()) {
        if (auto tapped = tap(field); !tapped) return tapped;
    }
    // Stops when the text is empty: deleting 5 from "abc" removes 3 and still succeeds.
    for (std::size_t i = 0; i < count && field.length() > 0; ++i) {
        field.replaceCharacters({field.length() - 1, 1}, "");
    }
    return {};
}

Result<void> HeadlessPort::pressReturn(TextField& field) {
    // Unlike typing, return does not tap the field first; it needs the keyboard already.
    if (!field.isFirstResponder()) return failure("the text field does not have the keyboard");
    field.returnKeyPressed();
    return {};
}

Result<void> HeadlessPort::chooseSegment(SegmentedControl& control, int index) {
    if (auto reachable = checkReachable(control, "the segmented control"); !reachable) {
        return reachable;
    }
    if (!control.isEnabled()) return failure("the segmented control is disabled");
    if (index < 0 || index >= control.numberOfSegments()) {
        return failure("the segmented control has no segment " + std::to_string(index));
    }
    // Choosing the selected segment succeeds without sending valueChanged.
    if (control.selectedSegmentIndex() == index) return {};
    control.setSelectedSegmentIndex(index);
    control.sendActions(ControlEvent::valueChanged);
    return {};
}

Result<void> HeadlessPort::pressAlertButton(const std::string& title) {
    auto alert = frontAlert();
    if (!alert) return failure("no alert shows");
    // Checking the alert's view catches an alert covered by another window.
    if (auto reachable = checkReachable(*alert->view(), "the alert"); !reachable) return reachable;
    auto action = alert->action(title);
    if (!action) {
        std::string titles;
        for (const auto& a : alert->actions())
            titles += (titles.empty() ? "\"" : ", \"") + a->title() + "\"";
        return failure("the alert has no button \"" + title + "\" (it has " +
                       (titles.empty() ? std::string("none") : titles) + ")");
    }
    if (!alert->pressAction(action)) return failure("the button \"" + title + "\" takes no press");
    return {};
}

Result<void> HeadlessPort::tapBackButton() {
    auto nav = navigationController();
    if (!nav) return failure("no navigation controller shows");
    if (!nav->navigationBar().showsBackButton()) return failure("the bar shows no back button");
    if (auto reachable = checkReachable(nav->navigationBar(), "the navigation bar"); !reachable) {
        return reachable;
    }
    nav->popViewController(true);
    return {};
}

Result<void> HeadlessPort::tapRow(TableView& table, IndexPath indexPath) {
    // Only rows the table currently has a cell for can be tapped; without a didSelectRow delegate
    // the tap succeeds with no effect.
    auto cell = table.cellForRow(indexPath);
    if (!cell) return failure("the table has no cell at that row");
    if (auto reachable = checkReachable(*cell, "the row"); !reachable) return reachable;
    if (table.delegate.didSelectRow) table.delegate.didSelectRow(table, indexPath);
    return {};
}

Result<void> HeadlessPort::swipeToDelete(TableView& table, IndexPath indexPath) {
    auto cell = table.cellForRow(indexPath);
    if (!cell) return failure("the table has no cell at that row");
    if (auto reachable = checkReachable(*cell, "the row"); !reachable) return reachable;
    if (!table.offersSwipeToDelete()) return failure("the table offers no delete by swipe");
    table.commitEditing(EditingStyle::deletion, indexPath);
    return {};
}

Result<ScriptedWebEngine::Outcome> HeadlessPort::followLink(WebView& view,
                                                            std::optional<std::string> url) {
    if (auto reachable = checkReachable(view, "the web view"); !reachable) {
        // A reachability failure is passed on as the error of the Outcome result.
        return reachable.error();
    }
    ScriptedWebEngine* engine = page(view);
    if (!engine) return failure("the web view has no page");
    return engine->followLink(std::move(url));
}

Result<void> HeadlessPort::takePicture() {
    auto picker = imagePicker();
    if (!picker) return failure("no image picker shows");
    // A camera error is reported before the shutter is tried.
    if (const auto& error = picker->cameraError()) {
        return failure("the image picker's camera cannot show: " + error->description);
    }
    // The shutter goes through tap, so the reachability and enabled checks apply, and their reason
    // is kept in the message.
    if (auto tapped = tap(*picker->shutterButton()); !tapped) {
        return failure("the shutter cannot be pressed: " + tapped.error().description);
    }
    return {};
}

Result<void> HeadlessPort::cancelImagePicker() {
    auto picker = imagePicker();
    if (!picker) return failure("no image picker shows");
    if (auto tapped = tap(*picker->cancelButton()); !tapped) {
        return failure("the cancel button cannot be pressed: " + tapped.error().description);
    }
    return {};
}

}  // namespace platform::ui
