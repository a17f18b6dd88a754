/*
 * Loads a controller's view on first use and runs presentation, dismissal and the appearance life
 * cycle. present and dismissPresented each build a Transition whose closure does the "did" work;
 * runTransition registers it, runs the "will" callbacks and gives it to the port. Presentation
 * state lives on the presentation host, which is the outermost navigation controller or the
 * controller itself. The host holds the presented controller strongly, and the presented
 * controller points back weakly. A full-screen presentation removes the presenter's view when it
 * finishes and records where it stood; dismissal puts the view back before its transition starts.
 * beginAppearanceTransition and endAppearanceTransition work in pairs: begin records the children
 * it forwarded to, and end reaches those still alive.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Port.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// The presented view follows both sizes of the window.
constexpr AutoresizingMask kFlexibleSize =
    AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight;

}  // namespace

void ViewController::runTransition(const std::shared_ptr<Transition>& transition,
                                   const std::function<void()>& willCallbacks) {
    Application* app = Application::shared();
    // The transition is registered before the will-callbacks run, so a callback that starts
    // another transition finds it in flight.
    if (app) app->beginTransition(transition);
    willCallbacks();
    // A will-callback that started another transition has finished this one.
    if (transition->isFinished()) return;
    if (app) {
        app->port().showTransition(transition);
    } else {
        // Without an application nothing can animate.
        transition->finish();
    }
}

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // What this controller presented must not stay in the window without it.
    if (presented_ && presented_->view_) presented_->view_->removeFromSuperview();
}

std::shared_ptr<View> ViewController::view() {
    // loadingView_ stops recursion: a call to view() from inside loadView returns the still-empty
    // view_ instead of loading again.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        // An override of loadView may set no view, and a view builder may return null; both fall
        // back to an empty view the size of the screen.
        if (!view_) view_ = std::make_shared<View>(Screen::main().bounds());
        loadingView_ = false;
        // viewDidLoad runs after the flag is cleared, so it can use view() freely.
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() {
    if (viewBuilder_) {
        setView(viewBuilder_(*this));
    } else {
        setView(std::make_shared<View>(Screen::main().bounds()));
    }
}

void ViewController::setView(std::shared_ptr<View> view) { view_ = std::move(view); }

void ViewController::setTitle(std::string title) {
    if (title_ == title) return;
    title_ = std::move(title);
    // The navigation bar is told only when this controller is on top of its stack.
    if (parentNavigation_ && parentNavigation_->topViewController().get() == this) {
        parentNavigation_->navigationBar().notifyChanged(ViewChange::content);
    }
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    if (!parentNavigation_) return nullptr;
    return parentNavigation_->sharedSelf<NavigationController>();
}

ViewController* ViewController::presentationHost() {
    ViewController* host = this;
    while (host->parentNavigation_) host = host->parentNavigation_;
    return host;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    // Asks the host, so every controller on a navigation stack reports the navigation controller's
    // presentation.
    return const_cast<ViewController*>(this)->presentationHost()->presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    return const_cast<ViewController*>(this)->presentationHost()->presenting_.lock();
}

bool ViewController::present(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion) {
    if (!controller || controller.get() == this) return false;
    Application* app = Application::shared();
    // In-flight transitions are finished first, so the checks below see settled links.
    if (app) app->finishTransitionsInFlight();
    ViewController* host = presentationHost();
    // Refuses when the host already presents, when the controller is presented elsewhere or sits
    // on a navigation stack, or when it is the host itself.
    if (host->presented_ || controller->presenting_.lock() || controller->parentNavigation_ ||
        controller.get() == host) {
        return false;
    }
    auto hostShared = host->sharedSelf<ViewController>();
    Window* window = host->view_ ? host->view_->window() : nullptr;
    if (!hostShared || !window) return false;

    // The links are set before the transition, so presentedViewController reports the new
    // controller at once.
    host->presented_ = controller;
    controller->presenting_ = hostShared;
    auto view = controller->view();
    view->setFrame(window->bounds());
    view->setAutoresizingMask(kFlexibleSize);
    window->addSubview(view);

    const bool covers = controller->presentationStyle_ == ModalPresentationStyle::fullScreen;
    // Judged before any will-callback changes the appearance state.
    const bool onScreen = host->appearance_ != Appearance::disappeared;
    auto transition = std::make_shared<Transition>(
        Transition::Kind::present, animated, hostShared, covers ? hostShared : nullptr, controller,
        [hostShared, controller, covers, completion = std::move(completion)] {
            // A dismissal that ran first has reset presenting_, and then the presenter's view is
            // left where it is.
            if (covers && controller->presenting_.lock() == hostShared) {
                // A full-screen presentation takes the presenter off screen.
                if (auto covered = hostShared->view_; covered && covered->superview()) {
                    View* parent = covered->superview();
                    const auto& siblings = parent->subviews();
                    controller->coveredView_ = covered;
                    controller->coveredSuperview_ = parent->sharedSelf<View>();
                    // The index lets dismissal put the view back at the same position among its
                    // siblings.
                    controller->coveredIndex_ = static_cast<std::size_t>(
                        std::find(siblings.begin(), siblings.end(), covered) - siblings.begin());
                    covered->removeFromSuperview();
                }
                // The presenter got a begin only for a full-screen presentation, so only then does
                // it get an end.
                hostShared->endAppearanceTransition();
            }
            controller->endAppearanceTransition();
            if (completion) completion();
        });
    runTransition(transition, [&] {
        // When the host is off screen nothing begins, and the end calls in the closure do nothing,
        // because endAppearanceTransition returns unless a begin is pending.
        if (!onScreen) return;
        if (covers) host->beginAppearanceTransition(false, animated);
        controller->beginAppearanceTransition(true, animated);
    });
    return true;
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    Application* app = Application::shared();
    if (app) app->finishTransitionsInFlight();
    ViewController* host = presentationHost();
    // If the host presents, that is dismissed; otherwise, if the host is itself presented, its
    // presenter dismisses it; otherwise the completion runs at once.
    if (host->presented_) {
        host->dismissPresented(animated, std::move(completion));
    } else if (auto presenter = host->presenting_.lock()) {
        presenter->dismissPresented(animated, std::move(completion));
    } else if (completion) {
        completion();
    }
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    auto controller = presented_;
    auto self = sharedSelf<ViewController>();
    // The completion still runs when there is nothing to do or a dismissal is already under way.
    if (!controller || !self || controller->dismissing_) {
        if (completion) completion();
        return;
    }
    // Whatever the presented controller presents goes first, at once.
    ViewController* innerHost = controller->presentationHost();
    // A chain of presentations unwinds from the top: inner ones go first, without animation.
    if (innerHost->presented_) innerHost->dismissPresented(false, {});

    // Blocks a second dismissal of the same controller until the closure clears the flag.
    controller->dismissing_ = true;
    const bool covers = controller->presentationStyle_ == ModalPresentationStyle::fullScreen;
    if (covers) {
        auto covered = controller->coveredView_.lock();
        auto parent = controller->coveredSuperview_.lock();
        // The presenter's view returns before the transition, beneath the presented view, unless
        // it is already in a superview; insertSubview clamps an index that has become too large.
        if (covered && parent && !covered->superview()) {
            parent->insertSubview(covered, controller->coveredIndex_);
        }
        controller->coveredView_.reset();
        controller->coveredSuperview_.reset();
    }
    const bool onScreen = controller->appearance_ != Appearance::disappeared;
    auto transition = std::make_shared<Transition>(
        Transition::Kind::dismiss, animated, self, controller, covers ? self : nullptr,
        [self, controller, covers, completion = std::move(completion)] {
            // The links are cleared only if they still point at this pair.
            if (controller->view_) controller->view_->removeFromSuperview();
            if (self->presented_ == controller) self->presented_.reset();
            controller->presenting_.reset();
            controller->dismissing_ = false;
            controller->endAppearanceTransition();
            if (covers) self->endAppearanceTransition();
            // The window is looked up and held before the completion runs, and it is told
            // presentationEnded only if the completion presented nothing new.
            std::shared_ptr<Window> window;
            if (self->view_ && self->view_->window()) {
                window = self->view_->window()->sharedSelf<Window>();
            }
            if (completion) completion();
            if (window && !self->presented_) window->presentationEnded();
        });
    runTransition(transition, [&] {
        if (!onScreen) return;
        controller->beginAppearanceTransition(false, animated);
        if (covers) beginAppearanceTransition(true, animated);
    });
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // A repeated begin in the same direction is ignored.
        if (appearance_ == Appearance::appeared || appearance_ == Appearance::appearing) return;
        // Loads the view before viewWillAppear.
        view();
        appearance_ = Appearance::appearing;
    } else {
        if (appearance_ == Appearance::disappeared || appearance_ == Appearance::disappearing) {
            return;
        }
        appearance_ = Appearance::disappearing;
    }
    appearanceAnimated_ = animated;
    auto children = appearanceChildren();
    // The children are stored weakly, so the matching end reaches the same ones even if
    // appearanceChildren has changed by then.
    forwardedChildren_.assign(children.begin(), children.end());
    if (appearing) {
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
    // Children begin after this controller's own will-callback.
    for (auto& child : children) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    const bool appearing = appearance_ == Appearance::appearing;
    // An end without a pending begin does nothing.
    if (!appearing && appearance_ != Appearance::disappearing) return;
    appearance_ = appearing ? Appearance::appeared : Appearance::disappeared;
    // The list is taken and cleared before the callbacks, so a begin made from viewDidAppear or
    // viewDidDisappear records a new list.
    auto children = std::move(forwardedChildren_);
    forwardedChildren_.clear();
    if (appearing) {
        viewDidAppear(appearanceAnimated_);
    } else {
        viewDidDisappear(appearanceAnimated_);
    }
    for (auto& weak : children) {
        // Children end after this controller's own did-callback; children already freed are
        // skipped.
        if (auto child = weak.lock()) child->endAppearanceTransition();
    }
}

}  // namespace platform::ui
