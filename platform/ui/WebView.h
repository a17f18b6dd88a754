#pragma once
// A web page in a view, with its navigation delegate: it loads a local file,
// runs scripts and tells the delegate of every navigation (to allow or
// cancel) and of every finished load. The page work is the engine's, which
// the running application's port makes on first use.

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Result.h"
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

class WebView : public View, private WebEngineClient {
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

private:
    void webEngineDecidePolicy(const NavigationAction& action, DecisionHandler handler) override;
    void webEngineDidFinishLoad() override;

    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<WebEngine> engine_;
};

// The file:// URL of a path (a relative one taken from the working folder),
// with the bytes that a URL path cannot hold percent-encoded. Fails for an
// empty path, or a relative one when the working folder cannot be read.
Result<std::string> fileURLFromPath(const std::string& path);

}  // namespace platform::ui
