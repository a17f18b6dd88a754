#pragma once
// The running application of the screen model: its port, its delegate, its
// visible windows and the key window, the look of every navigation bar, the
// storyboards and nibs, and the text field that has the keyboard. One
// application exists at a time (Application::shared()); each test makes its
// own with its own port, and nothing of it outlives it.
//
//     HeadlessPort port;        // or the GTK port
//     Application app(port);    // declared after the port, so it goes first

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace platform {
class Timer;
}

namespace platform::ui {

class Application;
class InterfaceRegistry;
class Port;
class TextField;
class Transition;
class Window;
struct NavigationBarAppearance;

// The URL text that opens the application's page of the system settings.
inline const std::string kOpenSettingsURLString = "app-settings:";

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application& /*application*/) { return true; }
    virtual void willTerminate(Application& /*application*/) {}
};

class BW_EXPORT Application {
public:
    explicit Application(Port& port);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The application that exists now, if any.
    static Application* shared();

    Port& port() { return port_; }

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
    // Runs the delegate's launch handler and answers it (true without a delegate).
    bool launch();
    void terminate();

    // Visible windows, bottom to top: by level, then in the order they were shown.
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const;

    // Opens a URL outside the application (kOpenSettingsURLString among them).
    void open(const std::string& url, std::function<void(bool)> completion = {});

    // The look of every navigation bar that sets none of its own.
    NavigationBarAppearance& navigationBarAppearance() { return *barAppearance_; }
    // The storyboards and nibs that Storyboard and Nib instantiate from.
    InterfaceRegistry& interfaceRegistry() { return *registry_; }

    // The text field that has the keyboard, if any.
    std::shared_ptr<TextField> firstResponder() const { return firstResponder_.lock(); }

private:
    friend class View;
    friend class Window;
    friend class ViewController;
    friend class NavigationController;
    friend class TextField;
    friend class Transition;

    void viewChanged(View& view, ViewChange change);
    // Runs the block on the main run loop after the span, unless the
    // application has gone by then.
    void scheduleAfter(double seconds, std::function<void()> block);

    // Transitions that a port still shows.
    void beginTransition(const std::shared_ptr<Transition>& transition);
    void forgetTransition(const Transition* transition);
    void finishTransitionsInFlight();

    void windowShown(const std::shared_ptr<Window>& window);
    void windowHidden(Window& window);
    void makeKey(Window& window);

    Port& port_;
    std::shared_ptr<ApplicationDelegate> delegate_;
    std::unique_ptr<NavigationBarAppearance> barAppearance_;
    std::unique_ptr<InterfaceRegistry> registry_;
    std::vector<std::shared_ptr<Window>> windows_;  // in the order shown
    std::weak_ptr<Window> keyWindow_;
    std::weak_ptr<TextField> firstResponder_;
    std::vector<std::shared_ptr<Transition>> transitions_;
    std::vector<std::shared_ptr<Timer>> timers_;
    double animationDuration_ = 0;  // of the View::animate block running now
};

// The display the application shows on.
class BW_EXPORT Screen {
public:
    static Screen main() { return {}; }
    // Empty when no application runs.
    Rect bounds() const;
};

}  // namespace platform::ui
