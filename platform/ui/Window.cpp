/*
 * Keeps a window's root view controller in its view tree and brackets appearance transitions when
 * the window shows, hides or swaps roots. Changes the port must reflect go through
 * port().windowChanged, and showing or hiding also goes through the Application, which keeps shown
 * windows. Transitions in flight are finished before a root swap or a hide, so appearance calls do
 * not overlap them.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/Port.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

Window::Window(Rect frame) : View(frame, true) {}

Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    // Setting the same controller again is a no-op and sends no disappear and appear.
    if (controller == root_) return;
    Application* app = Application::shared();
    if (app) app->finishTransitionsInFlight();
    const bool visible = !isHidden();
    // root_ stays empty while the old controller disappears and its view is removed.
    auto old = std::move(root_);
    root_ = nullptr;
    if (old) {
        if (visible) old->beginAppearanceTransition(false, false);
        // The old view is removed only if it is still directly in this window.
        if (old->view_ && old->view_->superview() == this) old->view_->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
    }
    root_ = std::move(controller);
    if (root_) {
        auto view = root_->view();
        view->setFrame(bounds());
        view->setAutoresizingMask(AutoresizingMask::flexibleWidth |
                                  AutoresizingMask::flexibleHeight);
        // At index 0 the root's view sits beneath any other subviews of the window.
        insertSubview(view, 0);
        if (visible) rootAppearance(true);
    }
    if (app) app->port().windowChanged(*this);
}

void Window::setWindowLevel(WindowLevel level) {
    if (level_ == level) return;
    level_ = level;
    if (Application* app = Application::shared()) app->port().windowChanged(*this);
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    if (Application* app = Application::shared()) app->makeKey(*this);
}

bool Window::isKeyWindow() const {
    Application* app = Application::shared();
    return app && app->keyWindow().get() == this;
}

void Window::setHidden(bool hidden) {
    if (hidden == isHidden()) return;
    // The application may hold the last reference of a window it stops showing.
    auto self = sharedSelf<Window>();
    Application* app = Application::shared();
    // Hiding makes the root disappear before the view hides and before the application drops the
    // window.
    if (hidden) {
        if (app) app->finishTransitionsInFlight();
        resignKeyboardWithin();
        rootAppearance(false);
        View::setHidden(true);
        if (app) app->windowHidden(*this);
    } else {
        View::setHidden(false);
        // self is null for a window not owned by a shared_ptr; the application is then not told.
        // The root appears only after the window is visible and registered.
        if (app && self) app->windowShown(self);
        rootAppearance(true);
    }
}

void Window::rootAppearance(bool appearing) {
    if (!root_) return;
    // The local copy keeps the controller alive even if its appearance callbacks replace the root.
    auto root = root_;
    root->beginAppearanceTransition(appearing, false);
    root->endAppearanceTransition();
}

void Window::presentationEnded() {
    // The window hides only when the flag is set, it is still shown, and its root presents
    // nothing.
    if (!hidesWhenPresentationEnds_ || isHidden()) return;
    if (root_ && root_->presentedViewController()) return;
    setHidden(true);
}

}  // namespace platform::ui
