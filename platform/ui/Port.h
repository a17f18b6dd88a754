#pragma once
// What shows the screen model. The model holds the state and runs the life
// cycle; a port is told of every change and puts it on a display (GTK 4), or
// keeps it readable for tests (headless). A port sends a person's actions back
// through the model's own calls (Control::sendActions, TextField edits,
// AlertController::pressAction, the web engine's client), never around them.
// All of it runs on the main thread.

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Export.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace platform {
class Timer;
}

namespace platform::ui {

class ViewController;
class WebEngine;
class WebEngineClient;

// A change of what fills a window or a navigation controller: a push or pop
// (to the root among them) of a navigation controller, or a presentation or
// dismissal. The model has already updated its state and told the
// controllers that their views will appear or disappear; it finishes the life
// cycle (did appear, did disappear, completions) when the port calls finish().
class BW_EXPORT Transition : public std::enable_shared_from_this<Transition> {
public:
    enum class Kind { push, pop, present, dismiss };

    Transition(Kind kind, bool animated, std::shared_ptr<ViewController> container,
               std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
               std::function<void()> onFinish);

    Kind kind() const { return kind_; }
    bool isAnimated() const { return animated_; }
    // The navigation controller for a stack change; the presenting controller
    // for a presentation or dismissal.
    const std::shared_ptr<ViewController>& container() const { return container_; }
    // The controller that goes and the one that comes; either may be null.
    const std::shared_ptr<ViewController>& from() const { return from_; }
    const std::shared_ptr<ViewController>& to() const { return to_; }

    // The port calls this once the change is shown: at once when it is not
    // animated, after the animation otherwise. The model may finish a
    // transition early, when the next one starts; later calls do nothing.
    void finish();
    bool isFinished() const { return finished_; }
    // Finishes the transition once the seconds have passed on the main run loop, while it
    // still lives: how a port ends an animated change. The port keeps the timer to
    // invalidate it when the port goes.
    std::shared_ptr<Timer> finishAfter(double seconds);

private:
    Kind kind_;
    bool animated_;
    std::shared_ptr<ViewController> container_;
    std::shared_ptr<ViewController> from_;
    std::shared_ptr<ViewController> to_;
    std::function<void()> onFinish_;
    bool finished_ = false;
};

class Port {
public:
    virtual ~Port() = default;

    // Facts of the display.
    virtual Rect mainScreenBounds() const = 0;
    // Where the on-screen keyboard lies while it shows, in screen coordinates.
    virtual Rect keyboardFrame() const = 0;
    virtual bool hasFontFamily(const std::string& family) const = 0;

    // A window was shown or hidden, became key, or changed level or root.
    virtual void windowChanged(Window& window) = 0;
    // A property of a view changed; a duration above zero asks for it to be
    // shown moving (View::animate).
    virtual void viewChanged(View& view, ViewChange change, double animationDuration) = 0;
    // Show a transition and call its finish() once shown.
    virtual void showTransition(const std::shared_ptr<Transition>& transition) = 0;

    // The page engine of a new web view, which reports to the client.
    virtual std::shared_ptr<WebEngine> makeWebEngine(WebEngineClient& client) = 0;
    // Opens a URL outside the application; the completion, when given, runs
    // later on the main run loop with whether it could be opened.
    virtual void openURL(const std::string& url, std::function<void(bool)> completion) = 0;
};

}  // namespace platform::ui
