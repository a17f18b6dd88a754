#pragma once
// A stack of screens, the top one showing, with a navigation bar above it
// unless the bar is hidden. Pushes and pops change the stack at once and run
// the life cycle of the leaving and the coming top screen.

#include <memory>
#include <vector>

#include "platform/core/Export.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Port.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class BW_EXPORT NavigationController : public ViewController {
public:
    // The duration of showing or hiding the bar with animation.
    static constexpr double kBarAnimationDuration = 0.2;

    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const;
    // What fills the screen: a controller presented over the top one, or the top one.
    std::shared_ptr<ViewController> visibleViewController() const;

    // A controller that is already on a stack is not pushed.
    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Nothing is popped from a stack of one.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);

    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    NavigationBar& navigationBar() { return *bar_; }
    const NavigationBar& navigationBar() const { return *bar_; }

protected:
    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

private:
    friend class ViewController;
    std::vector<std::shared_ptr<ViewController>> popToViewController(
        const std::shared_ptr<ViewController>& controller, bool animated);
    void changeStack(std::vector<std::shared_ptr<ViewController>> stack, bool animated,
                     Transition::Kind kind);
    void layoutContent();
    void showInContainer(const std::shared_ptr<ViewController>& controller, bool below);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<View> container_;
    bool barHidden_ = false;
};

}  // namespace platform::ui
