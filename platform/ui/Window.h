#pragma once
// A window: the root of a view tree, filled by its root view controller and
// what that presents, ordered with the other windows by its level. A window
// starts hidden; the application keeps it while it is visible (make windows
// with std::make_shared, so that it can).

#include <memory>

#include "platform/core/Export.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ViewController;

using WindowLevel = double;
inline constexpr WindowLevel kWindowLevelNormal = 0;
inline constexpr WindowLevel kWindowLevelStatusBar = 1000;
inline constexpr WindowLevel kWindowLevelAlert = 2000;

class BW_EXPORT Window : public View {
public:
    explicit Window(Rect frame);
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // The root's view fills the window; on a visible window the old root
    // disappears and the new one appears.
    void setRootViewController(std::shared_ptr<ViewController> controller);

    WindowLevel windowLevel() const { return level_; }
    void setWindowLevel(WindowLevel level);

    // Shows the window and makes it the one that takes key input.
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    void setHidden(bool hidden) override;

    // When set, the window hides itself once a presentation in it has been
    // dismissed and nothing is presented any more, so that an alert's own
    // window goes with the alert.
    bool hidesWhenPresentationEnds() const { return hidesWhenPresentationEnds_; }
    void setHidesWhenPresentationEnds(bool hides) { hidesWhenPresentationEnds_ = hides; }

private:
    friend class ViewController;
    void presentationEnded();
    void rootAppearance(bool appearing);

    std::shared_ptr<ViewController> root_;
    WindowLevel level_ = kWindowLevelNormal;
    bool hidesWhenPresentationEnds_ = false;
};

}  // namespace platform::ui
