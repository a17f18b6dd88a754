#pragma once
// What the page screens share: the page loaded from the pages' copy in the
// temporary folder, page links to "brw.app://" commands, data handed to the
// page by running one of its functions with a JSON object, and the page's
// form read back as the JSON text one of its functions returns.
//
// A page screen keeps its web view as an outlet and attaches itself once its
// view has loaded. It then answers the view's two delegate calls, and nothing
// reaches it once it has gone:
//
//     void didFinishNavigation();  // its native-to-page call(s): callPage
//     void decidePolicy(const platform::ui::NavigationAction& action,
//                       platform::ui::DecisionHandler decide);
//                                  // handleNavigation with its command table
//
//     void viewDidLoad() override {
//         WebPageBridge::attach(*webView, sharedSelf<MyScreen>());
//     }
//     void viewWillAppear(bool) override { WebPageBridge::loadPage(*this, *webView, "my.html"); }

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace breathward {

// A link command: the whole URL a page link must equal (compared as it is,
// case-sensitively, nothing parsed) and what it runs.
struct PageCommand {
    std::string url;
    std::function<void()> handler;
};
// Compared in order; the first equal URL runs.
using PageCommandTable = std::vector<PageCommand>;

class WebPageBridge {
public:
    // The query numbers that make photo URLs new are drawn below this bound.
    static constexpr std::uint32_t kQueryNumberBound = 99999;

    // The screen becomes the web view's navigation delegate, held weakly, and
    // the page stops bouncing at its edges.
    template <typename Screen>
    static void attach(platform::ui::WebView& webView, const std::shared_ptr<Screen>& screen);

    // Hides the screen's navigation bar, if it has one, and loads
    // home + "/tmp/www/" + pageName with read access to that file alone.
    // Without an application delegate nothing is loaded.
    static void loadPage(platform::ui::ViewController& screen, platform::ui::WebView& webView,
                         const std::string& pageName);

    // Navigations other than followed links go ahead. A link is cancelled
    // first; one with a URL is written as "link:" + URL and runs the first
    // command whose URL equals it.
    static void handleNavigation(const platform::ui::NavigationAction& action,
                                 platform::ui::DecisionHandler decide,
                                 const PageCommandTable& commands);

    // Runs function + "(" + compact JSON + ");" in the page, after the console
    // line label + script; the page's answer is not looked at.
    static void callPage(platform::ui::WebView& webView, const std::string& function,
                         const platform::json::Value& data,
                         const std::string& label = "jsAction: ");

    // Whether the page's answer text is written to the console (a form that
    // holds a password is not).
    enum class Echo { answer, nothing };
    using AnswerHandler =
        std::function<void(const std::string& text, const platform::json::Value& value)>;
    // Writes function + "();" and runs it in the page. When the answer is a
    // text (anything else, an error included, ends it quietly) it is written
    // to the console and parsed as JSON with no options (an object or array at
    // the top); a parse failure writes why and ends it. The handler gets the
    // text and its value; it holds what it captures (the screen) until then.
    static void requestPage(platform::ui::WebView& webView, const std::string& function,
                            AnswerHandler handler, Echo echo = Echo::answer);

    // A uniform draw from 0 to kQueryNumberBound - 1.
    static std::uint32_t randomQueryNumber();
    // relativePath + "?q=" + a new random number, so that the page reads the file again.
    static std::string freshURL(const std::string& relativePath);
};

template <typename Screen>
void WebPageBridge::attach(platform::ui::WebView& webView, const std::shared_ptr<Screen>& screen) {
    std::weak_ptr<Screen> weak = screen;
    webView.navigationDelegate.didFinishNavigation = [weak](platform::ui::WebView&) {
        if (auto self = weak.lock()) self->didFinishNavigation();
    };
    // A screen that has gone drops the handler, which cancels.
    webView.navigationDelegate.decidePolicy = [weak](platform::ui::WebView&,
                                                     const platform::ui::NavigationAction& action,
                                                     platform::ui::DecisionHandler decide) {
        if (auto self = weak.lock()) self->decidePolicy(action, std::move(decide));
    };
    webView.scrollView().setBounces(false);
}

}  // namespace breathward
