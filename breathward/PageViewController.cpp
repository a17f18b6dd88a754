/*
 * Base of the screens that show a web page. makePageView builds the view with a full-size web
 * view. viewDidLoad wires the web view's delegate callbacks to the screen through weak pointers,
 * and viewWillAppear loads the page file again each time. decidePolicy turns followed links into
 * calls of member functions from the screen's route table, and the show operations go back to the
 * home screen and run its matching method there.
 */
#include "breathward/PageViewController.h"

#include "breathward/AppDelegate.h"
#include "breathward/HomeViewController.h"
#include "platform/core/Console.h"
#include "platform/ui/NavigationController.h"

namespace breathward {

using platform::Console;
using namespace platform::ui;

std::shared_ptr<View> PageViewController::makePageView() {
    auto view = std::make_shared<View>(Screen::main().bounds());
    view->setBackgroundColor(Color::white());
    webView = std::make_shared<WebView>(view->bounds());
    webView->setAutoresizingMask(AutoresizingMask::flexibleWidth |
                                 AutoresizingMask::flexibleHeight);
    view->addSubview(webView);
    return view;
}

void PageViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    if (!webView) return;
    // Weak captures keep the web view, which the screen owns, from keeping the screen alive.
    std::weak_ptr<PageViewController> weak = sharedSelf<PageViewController>();
    webView->navigationDelegate.didFinishNavigation = [weak](WebView&) {
        if (auto self = weak.lock()) self->didFinishNavigation();
    };
    // A screen that has gone drops the handler, which cancels.
    webView->navigationDelegate.decidePolicy = [weak](WebView&, const NavigationAction& action,
                                                      DecisionHandler decide) {
        if (auto self = weak.lock()) self->decidePolicy(action, std::move(decide));
    };
    webView->scrollView().setBounces(false);
}

void PageViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    loadPage();
}

void PageViewController::loadPage() {
    if (!webView) return;
    if (auto navigation = navigationController()) {
        navigation->setNavigationBarHidden(true, false);
    }
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    // The page is read from the delegate's home folder on each load. A path that cannot become a
    // URL is logged with the page name, and nothing loads.
    auto url = fileURLFromPath(delegate->homePath() + "/tmp/www/" + pageName_);
    if (!url) {
        platform::SystemLog::write("The page " + pageName_ +
                                   " cannot be loaded: " + url.error().description);
        return;
    }
    // Passing the file URL as the read-access scope limits the page to reading its own file.
    webView->loadFileURL(*url, *url);
}

void PageViewController::decidePolicy(const NavigationAction& action, DecisionHandler decide) {
    // Only taps on links are intercepted. Loads started by loadPage and every other kind of
    // navigation go ahead.
    if (action.navigationType != NavigationType::linkActivated) {
        decide(NavigationActionPolicy::allow);
        return;
    }
    // The web view never follows a link itself; routes run after it knows.
    decide(NavigationActionPolicy::cancel);
    if (!action.requestURL) return;
    const std::string& url = *action.requestURL;
    Console::writeLine("link:" + url);
    for (const auto& route : routes()) {
        if (url != std::string(kRouteScheme) + route.command) continue;
        // The call goes through a member pointer that route() cast from the derived screen, so the
        // route table must belong to this screen's own type.
        if (route.operation) (this->*route.operation)();
        return;
    }
}

void PageViewController::showHistory() {
    // The home screen's method is passed as a member pointer, to run once the home screen is back.
    returnHomeAndRun(*this, &HomeViewController::showHistory);
}

void PageViewController::showSetting() {
    returnHomeAndRun(*this, &HomeViewController::showSetting);
}

void PageViewController::showUser() {
    returnHomeAndRun(*this, &HomeViewController::showUserRegistration);
}

void PageViewController::popToRoot() {
    if (auto navigation = navigationController()) navigation->popToRootViewController(false);
}

}  // namespace breathward
