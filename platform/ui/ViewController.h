#pragma once
// A screen: owns its view (loaded once, on first use), runs the life cycle
// (did load, will/did appear, will/did disappear) as navigation controllers,
// windows and presentations show and hide it, and presents other controllers
// (alerts among them) over itself.
//
// Life cycle order, for every change of what shows: the leaving controller's
// viewWillDisappear, the coming one's viewWillAppear, then, once the port has
// shown the change (at once when not animated, after the animation
// otherwise), viewDidDisappear and viewDidAppear, then the completion. A new
// push, pop, presentation or dismissal first finishes one still animating.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace platform::ui {

class NavigationController;
class Transition;
class Window;

// How a presented controller covers its presenter: full screen (the presenter
// disappears) or over it (the presenter stays on screen, as under an alert).
enum class ModalPresentationStyle { fullScreen, overFullScreen };

class BW_EXPORT ViewController : public Responder {
public:
    ViewController();
    ~ViewController() override;

    // The controller's view, loaded on first use: loadView, then viewDidLoad.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }

    // Builds the view and binds the outlets; a storyboard scene sets this.
    // Without one (and without an override of loadView) the view is an empty
    // view the size of the main screen.
    using ViewBuilder = std::function<std::shared_ptr<View>(ViewController&)>;
    void setViewBuilder(ViewBuilder builder) { viewBuilder_ = std::move(builder); }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);

    // Whether the screen hides the status bar while it shows. A kiosk display
    // has none, so ports may only record it.
    virtual bool prefersStatusBarHidden() const { return false; }

    // The navigation controller whose stack holds this controller, if any.
    std::shared_ptr<NavigationController> navigationController() const;

    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }

    // Presents a controller over this one's screen (over its navigation
    // controller when it has one). Answers false, and runs no completion,
    // when this screen is in no window, already presents a controller, or the
    // other is presented elsewhere.
    bool present(std::shared_ptr<ViewController> controller, bool animated,
                 std::function<void()> completion = {});
    // Dismisses what this screen presents, or, when it presents nothing, this
    // screen itself if it is presented. The completion runs in every case,
    // at once when there is nothing to dismiss.
    void dismiss(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const;
    std::shared_ptr<ViewController> presentingViewController() const;

    // Where the controller stands in its life cycle.
    enum class Appearance { disappeared, appearing, appeared, disappearing };
    Appearance appearance() const { return appearance_; }

protected:
    // Override to build the view in code; call setView() with it.
    virtual void loadView();
    void setView(std::shared_ptr<View> view);

    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}

    // The children whose life cycle follows this controller's own.
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const { return {}; }

private:
    friend class NavigationController;
    friend class Window;

    // Registers the transition, runs the will-callbacks and hands it to the
    // port (or finishes it at once when no application runs).
    static void runTransition(const std::shared_ptr<Transition>& transition,
                              const std::function<void()>& willCallbacks);

    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // The controller that presents on behalf of this one: its navigation
    // controller's host, or itself.
    ViewController* presentationHost();
    void dismissPresented(bool animated, std::function<void()> completion);

    std::shared_ptr<View> view_;
    ViewBuilder viewBuilder_;
    bool loadingView_ = false;
    std::string title_;
    // Set and cleared by the navigation controller, which outlives its stack.
    NavigationController* parentNavigation_ = nullptr;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::fullScreen;

    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    // The presenter's view that a full-screen presentation took off screen,
    // with where it stood.
    std::weak_ptr<View> coveredView_;
    std::weak_ptr<View> coveredSuperview_;
    std::size_t coveredIndex_ = 0;
    bool dismissing_ = false;

    Appearance appearance_ = Appearance::disappeared;
    bool appearanceAnimated_ = false;
    std::vector<std::weak_ptr<ViewController>> forwardedChildren_;
};

}  // namespace platform::ui
