#pragma once
// The base of the screens that show one of the bundle's pages: a web view
// over the whole screen, loaded with the page from the pages' copy in the
// temporary folder every time the screen appears, filled after every finished
// load, and its "brw.app://" links run through the screen's route table.
//
// A page screen names its page, fills it and lists its routes:
//
//     class MyScreen : public PageViewController {
//     public:
//         MyScreen() : PageViewController("my.html") {}
//         void fillPage() override;  // its native-to-page call(s)
//     protected:
//         std::span<const PageRoute> routes() const override;
//     };
//     std::shared_ptr<MyScreen> makeMyScene() { return makePageScene<MyScreen>(); }

#include <memory>
#include <span>
#include <string>

#include "breathward/BaseViewController.h"
#include "platform/ui/WebView.h"

namespace breathward {

class PageViewController;

// A page link command: the link whose whole URL is "brw.app://" + command
// (compared as it is, case-sensitively) runs the operation on the screen. A
// route without an operation is a known command that does nothing.
struct PageRoute {
    const char* command;
    void (PageViewController::*operation)();
};

class PageViewController : public BaseViewController {
public:
    static constexpr const char* kRouteScheme = "brw.app://";

    // Outlet.
    std::shared_ptr<platform::ui::WebView> webView;

    bool prefersStatusBarHidden() const override { return true; }

    const std::string& pageName() const { return pageName_; }

    // Hides the navigation bar, if there is one, and loads
    // home + "/tmp/www/" + the page with read access to that file alone.
    // Without an application delegate nothing is loaded.
    void loadPage();

    // Hands the page its data; runs after every finished load, so that a page
    // loaded again gets fresh data.
    virtual void fillPage() = 0;

    // From a screen above the home screen: back to it without animation, then
    // its history, settings or registration (returnHomeAndRun). The home
    // screen opens them itself.
    virtual void showHistory();
    virtual void showSetting();
    virtual void showUser();

    // The web view's navigation delegate. Navigations other than followed
    // links go ahead. A link is cancelled first; one with a URL is written as
    // "link:" + URL and runs the first route whose URL equals it.
    void didFinishNavigation() { fillPage(); }
    void decidePolicy(const platform::ui::NavigationAction& action,
                      platform::ui::DecisionHandler decide);

    // The scene's view: white, the main screen's size, the web view filling it.
    std::shared_ptr<platform::ui::View> makePageView();

protected:
    explicit PageViewController(std::string pageName) : pageName_(std::move(pageName)) {}

    // Compared in order; the first equal URL runs.
    virtual std::span<const PageRoute> routes() const = 0;

    // A route to an operation of the derived screen.
    template <typename Screen>
    static PageRoute route(const char* command, void (Screen::*operation)()) {
        return {command, static_cast<void (PageViewController::*)()>(operation)};
    }

    // The screen becomes its web view's navigation delegate, held weakly, and
    // the page stops bouncing at its edges.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void popToRoot();

private:
    std::string pageName_;
};

// The storyboard scene of a page screen; addControls puts the scene's own
// controls over the page.
template <typename Screen>
std::shared_ptr<Screen> makePageScene(
    std::function<void(Screen&, platform::ui::View&)> addControls = {}) {
    auto screen = std::make_shared<Screen>();
    screen->setViewBuilder([addControls](platform::ui::ViewController& controller) {
        auto& page = static_cast<Screen&>(controller);
        auto view = page.makePageView();
        if (addControls) addControls(page, *view);
        return view;
    });
    return screen;
}

}  // namespace breathward
