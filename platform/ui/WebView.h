#pragma once
// A web page in a view, with its navigation delegate: it loads a local file,
// runs scripts and tells the delegate of every navigation (to allow or
// cancel) and of every finished load. The page work is the engine's, which
// the running application's port makes on first use.
//
// When the page's web process ends (a crash, its memory limit), the view loads
// the page again and runs again, in order, the scripts that handed the page its
// data since it last finished loading (those run without a completion), so a
// person sees the same page with the same data. A page whose process keeps
// ending is loaded again after longer and longer pauses, and after a few tries
// not at all: an "Error" alert then says so.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/WebEngine.h"

namespace platform::ui {

class WebView;

// Single listeners. Without decidePolicy every navigation is allowed.
struct NavigationDelegate {
    std::function<void(WebView&)> didFinishNavigation;
    // The handler must be called once, now or later.
    std::function<void(WebView&, const NavigationAction&, DecisionHandler)> decidePolicy;
};

class BW_EXPORT WebView : public View, private WebEngineClient {
public:
    explicit WebView(Rect frame = {});
    ~WebView() override;

    NavigationDelegate navigationDelegate;

    ScrollView& scrollView() { return *scrollView_; }

    // Loads a file:// URL, letting the page read what the second URL names.
    void loadFileURL(const std::string& url, const std::string& readAccessURL);
    // Runs a script in the page; the completion, when given, runs later on
    // the main run loop with the script's value or an error.
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion = {});
    // The URL of the page shown, if any.
    std::optional<std::string> url() const;

    // The engine; null when no application runs to make one.
    WebEngine* engine();

    // Terminations in a row after which the page is not loaded again, and the
    // pause before the first reload (each later one waits four times longer).
    static constexpr int kMaxReloads = 3;
    static constexpr double kFirstReloadDelay = 0.5;
    // A page that has lived this long since its reload counts as recovered.
    static constexpr double kSteadyInterval = 60;
    static constexpr const char* kGiveUpMessage = "The page could not be shown.";

private:
    void webEngineDecidePolicy(const NavigationAction& action, DecisionHandler handler) override;
    void webEngineDidFinishLoad() override;
    void webEngineDidFailLoad(const std::string& url, const Error& error) override;
    void webEngineWebProcessDidTerminate(WebProcessTermination reason) override;
    void reloadAfterTermination();
    void showGiveUpAlert();

    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<WebEngine> engine_;

    // What the page was loaded with, and the scripts that filled it since.
    struct Load {
        std::string url;
        std::string readAccessURL;
    };
    std::optional<Load> lastLoad_;
    std::vector<std::string> fill_;
    // Recovering from terminations: how many in a row, the reload waiting for
    // its time, and whether the load under way is such a reload.
    int terminations_ = 0;
    double lastFinish_ = 0;
    std::shared_ptr<Timer> reloadTimer_;
    bool reloading_ = false;
};

// The file:// URL of a path (a relative one taken from the working folder),
// with the bytes that a URL path cannot hold percent-encoded. Fails for an
// empty path, or a relative one when the working folder cannot be read.
BW_EXPORT Result<std::string> fileURLFromPath(const std::string& path);

}  // namespace platform::ui
