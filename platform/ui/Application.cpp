/*
 * Holds the running application's state and relays every change to its port. Windows join the list
 * when shown and leave when hidden, key status moves between them with the port told about each
 * window whose state changed, and view changes go out with the current animation duration. Delayed
 * blocks and transitions in flight are kept here so the destructor can cut them off. A file-level
 * pointer makes the most recently constructed application the shared one until it is destroyed.
 */
#include "platform/ui/Application.h"

#include <algorithm>

#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Port.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
Application* sharedApplication = nullptr;
}

Application::Application(Port& port)
    : port_(port),
      barAppearance_(std::make_unique<NavigationBarAppearance>()),
      registry_(std::make_unique<InterfaceRegistry>()) {
    // A newer application replaces an older one as shared; the destructor clears the pointer only
    // while it still points here.
    sharedApplication = this;
}

Application::~Application() {
    // Nothing of this application may reach the port or run once it has gone.
    if (sharedApplication == this) sharedApplication = nullptr;
    // Invalidating each timer stops blocks from scheduleAfter from firing after the application
    // has gone.
    for (auto& timer : timers_) timer->invalidate();
    timers_.clear();
    transitions_.clear();
    // windows_ is emptied before the windows are released, so a window's teardown that calls back
    // in finds an empty list.
    auto windows = std::move(windows_);
    windows.clear();
}

Application* Application::shared() { return sharedApplication; }

bool Application::launch() { return delegate_ ? delegate_->didFinishLaunching(*this) : true; }

void Application::terminate() {
    if (delegate_) delegate_->willTerminate(*this);
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    auto ordered = windows_;
    // stable_sort keeps the show order among equal levels: windows A then B, both at level 0, stay
    // A, B.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const std::shared_ptr<Window>& a, const std::shared_ptr<Window>& b) {
                         return a->windowLevel() < b->windowLevel();
                     });
    return ordered;
}

std::shared_ptr<Window> Application::keyWindow() const {
    if (auto key = keyWindow_.lock()) return key;
    return nullptr;
}

void Application::open(const std::string& url, std::function<void(bool)> completion) {
    port_.openURL(url, std::move(completion));
}

void Application::viewChanged(View& view, ViewChange change) {
    port_.viewChanged(view, change, animationDuration_);
}

void Application::scheduleAfter(double seconds, std::function<void()> block) {
    // Timers that have fired or been invalidated are pruned first, so the list does not grow with
    // every call.
    std::erase_if(timers_, [](const std::shared_ptr<Timer>& timer) { return !timer->isValid(); });
    timers_.push_back(Timer::scheduled(
        seconds, false, [block = std::move(block)](Timer&) { block(); }, kCommonRunLoopModes,
        RunLoop::main()));
}

void Application::beginTransition(const std::shared_ptr<Transition>& transition) {
    transitions_.push_back(transition);
}

void Application::forgetTransition(const Transition* transition) {
    std::erase_if(transitions_,
                  [&](const std::shared_ptr<Transition>& t) { return t.get() == transition; });
}

void Application::finishTransitionsInFlight() {
    // Finishing one may start another; finish until none is left.
    while (!transitions_.empty()) {
        // Copied so the transition stays alive while finish runs, even if finishing removes it
        // from the list.
        auto first = transitions_.front();
        first->finish();
        forgetTransition(first.get());
    }
}

void Application::windowShown(const std::shared_ptr<Window>& window) {
    // Showing a window already listed keeps its place, but the port is still told.
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) {
        windows_.push_back(window);
    }
    port_.windowChanged(*window);
}

void Application::windowHidden(Window& window) {
    bool wasKey = keyWindow_.lock().get() == &window;
    // The list may hold the last reference: keep the window until the port knows.
    std::shared_ptr<Window> keep;
    std::erase_if(windows_, [&](const std::shared_ptr<Window>& w) {
        if (w.get() != &window) return false;
        keep = w;
        return true;
    });
    // Hiding the key window passes key status to the topmost remaining window, last by level and
    // show order, and the port hears of that window as well as the hidden one.
    if (wasKey) {
        keyWindow_.reset();
        auto remaining = windows();
        if (!remaining.empty()) {
            keyWindow_ = remaining.back();
            port_.windowChanged(*remaining.back());
        }
    }
    port_.windowChanged(window);
}

void Application::makeKey(Window& window) {
    auto previous = keyWindow_.lock();
    // Making the current key window key again changes nothing, and a window that is not shown is
    // ignored.
    if (previous.get() == &window) return;
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const std::shared_ptr<Window>& w) { return w.get() == &window; });
    if (it == windows_.end()) return;
    keyWindow_ = *it;
    // The old key window and the new one are both reported to the port.
    if (previous) port_.windowChanged(*previous);
    port_.windowChanged(window);
}

Rect Screen::bounds() const {
    Application* app = Application::shared();
    return app ? app->port().mainScreenBounds() : Rect{};
}

}  // namespace platform::ui
