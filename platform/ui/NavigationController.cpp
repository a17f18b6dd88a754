/*
 * Every push and pop builds a new stack and hands it to changeStack. It rewires each controller's
 * parent pointer and swaps the top view in the container under the bar. When on screen, it runs a
 * transition that begins and ends the appearance of the leaving and the coming top controller.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/Application.h"

namespace platform::ui {

namespace {
constexpr AutoresizingMask kFlexibleSize =
    AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight;
}

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
    : bar_(std::make_shared<NavigationBar>(*this)) {
    // A root that already has a navigation parent is dropped, leaving the stack empty.
    if (root && !root->parentNavigation_) {
        root->parentNavigation_ = this;
        stack_.push_back(std::move(root));
    }
}

NavigationController::~NavigationController() {
    for (auto& controller : stack_) controller->parentNavigation_ = nullptr;
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller,
                                              bool animated) {
    // Not pushed when null, already on a stack, presented by a controller, or this controller
    // itself.
    if (!controller || controller->parentNavigation_ || controller->presenting_.lock() ||
        controller.get() == this) {
        return;
    }
    auto stack = stack_;
    stack.push_back(std::move(controller));
    changeStack(std::move(stack), animated, Transition::Kind::push);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    if (stack_.size() <= 1) return nullptr;
    auto popped = stack_.back();
    auto stack = stack_;
    stack.pop_back();
    changeStack(std::move(stack), animated, Transition::Kind::pop);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(
    bool animated) {
    if (stack_.size() <= 1) return {};
    return popToViewController(stack_.front(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    // Nothing pops when the controller is absent or already on top; with stack A, B, C and B
    // given, C is popped and A, B stays.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    std::vector<std::shared_ptr<ViewController>> stack(stack_.begin(), it + 1);
    changeStack(std::move(stack), animated, Transition::Kind::pop);
    return popped;
}

void NavigationController::changeStack(std::vector<std::shared_ptr<ViewController>> stack,
                                       bool animated, Transition::Kind kind) {
    Application* app = Application::shared();
    // Transitions still running are finished before this one changes the stack.
    if (app) app->finishTransitionsInFlight();
    auto from = topViewController();
    // Leaving controllers lose their parent pointer before every kept or new one gets it, so a
    // controller on both stacks ends with it set.
    for (auto& controller : stack_) {
        if (std::find(stack.begin(), stack.end(), controller) == stack.end()) {
            controller->parentNavigation_ = nullptr;
        }
    }
    for (auto& controller : stack) controller->parentNavigation_ = this;
    stack_ = std::move(stack);
    auto to = topViewController();
    bar_->notifyChanged(ViewChange::content);
    // The bar is told of the change even when the top stays the same or the view is not loaded;
    // nothing more happens then.
    if (from == to || !isViewLoaded()) return;

    const bool onScreen =
        appearance() == Appearance::appeared || appearance() == Appearance::appearing;
    // Off screen there is no life cycle to run: the old top's view leaves the container at once
    // and the new one is added without a transition.
    if (!onScreen) {
        if (from && from->view_ && from->view_->superview() == container_.get()) {
            from->view_->removeFromSuperview();
        }
        if (to) showInContainer(to, false);
        return;
    }
    auto self = sharedSelf<NavigationController>();
    // Without a shared owner no transition runs, though the stack has already changed.
    if (!self) return;
    auto transition =
        std::make_shared<Transition>(kind, animated, self, from, to, [self, from, to] {
            // The leaving view is removed on completion only if a later change has not made it top
            // again and it is still in this container.
            if (from && from != self->topViewController() && from->view_ &&
                from->view_->superview() == self->container_.get()) {
                from->view_->removeFromSuperview();
            }
            if (from) from->endAppearanceTransition();
            if (to) to->endAppearanceTransition();
        });
    // A popped-to screen comes in below the leaving one; a pushed one above it.
    if (to) showInContainer(to, kind == Transition::Kind::pop);
    // Leaving and coming top begin their appearance change here and end it in the completion
    // above.
    runTransition(transition, [&] {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    });
}

void NavigationController::loadView() {
    auto view = std::make_shared<View>(Screen::main().bounds());
    container_ = std::make_shared<View>();
    container_->setAutoresizingMask(kFlexibleSize);
    bar_->setAutoresizingMask(AutoresizingMask::flexibleWidth);
    view->addSubview(container_);
    view->addSubview(bar_);
    setView(view);
    layoutContent();
    // Only the top controller's view goes in the container at load; the others are added when a
    // change brings them on top.
    if (auto top = topViewController()) showInContainer(top, false);
}

void NavigationController::layoutContent() {
    Rect bounds = view()->bounds();
    bar_->setFrame({0, 0, bounds.width(), NavigationBar::kHeight});
    bar_->setHidden(barHidden_);
    if (barHidden_) {
        container_->setFrame({0, 0, bounds.width(), bounds.height()});
    } else {
        // The container starts below the bar and never goes negative: a height of 30 gives 0
        // rather than -14.
        container_->setFrame({0, NavigationBar::kHeight, bounds.width(),
                              std::max(0.0, bounds.height() - NavigationBar::kHeight)});
    }
}

void NavigationController::showInContainer(const std::shared_ptr<ViewController>& controller,
                                           bool below) {
    auto view = controller->view();
    view->setFrame({0, 0, container_->frame().width(), container_->frame().height()});
    view->setAutoresizingMask(kFlexibleSize);
    if (below) {
        container_->insertSubview(view, 0);
    } else {
        container_->addSubview(view);
    }
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (barHidden_ == hidden) return;
    barHidden_ = hidden;
    // Before the view loads only the flag changes; loadView's call to layoutContent applies it
    // later.
    if (!isViewLoaded()) return;
    if (animated) {
        View::animate(kBarAnimationDuration, [this] { layoutContent(); });
    } else {
        layoutContent();
    }
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
    if (auto top = topViewController()) return {top};
    return {};
}

}  // namespace platform::ui
