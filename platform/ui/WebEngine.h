#pragma once
// The page work behind a web view: loading, running scripts, and reporting
// navigations and finished loads back to the view. A port makes one per web
// view: WebKitGTK for the application, a scripted test page for the tests.
//
// What an engine promises, as WebKitGTK does it:
// - Every navigation, the initial load of a URL included, is put to the
//   client's decidePolicy first (a followed link as linkActivated, anything
//   else, a script setting location among it, as other); a cancelled one
//   leaves the page as it was. A load that goes ahead ends in didFinishLoad.
// - A script's completion runs later on the main run loop, never inside
//   evaluateJavaScript: with a text, a number, a truth value, an object or
//   array (as JSON), nothing (undefined, null), or an error.
// - A load that fails is reported with its error, and a web process that ends
//   (a crash, its memory limit, or on request) with the reason; the page is
//   then blank until something loads again.
// - Once the web view has detached, nothing is reported to it; completions
//   of scripts still running are dropped.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/core/Export.h"
#include "platform/core/Result.h"

namespace platform::ui {

// Why a navigation happens: a person followed a link, or anything else (a
// load asked for by code, a script setting location, a form, a reload).
enum class NavigationType { linkActivated, other };

// A navigation to decide.
struct NavigationAction {
    NavigationType navigationType = NavigationType::other;
    // The request's URL, as absolute text; a request may have none.
    std::optional<std::string> requestURL;
};

enum class NavigationActionPolicy { cancel, allow };

// Why a page's web process ended.
enum class WebProcessTermination { crashed, exceededMemoryLimit, terminatedByAPI };

// Decides one navigation. The first call decides and later calls do nothing;
// a handler dropped without a call cancels, so that no navigation is ever
// left pending. Copies share the one decision.
class BW_EXPORT DecisionHandler {
public:
    explicit DecisionHandler(std::function<void(NavigationActionPolicy)> apply);
    void operator()(NavigationActionPolicy policy) const;
    bool hasDecided() const;

private:
    struct State {
        std::function<void(NavigationActionPolicy)> apply;
        bool decided = false;
        ~State();
    };
    std::shared_ptr<State> state_;
};

// A script's object or array result, as JSON text (its key order is not fixed).
struct ScriptObject {
    std::string json;
    bool operator==(const ScriptObject&) const = default;
};
// Nothing, a text, a number, a truth value, or an object.
using ScriptValue = std::variant<std::monostate, std::string, double, bool, ScriptObject>;
using ScriptResult = Result<ScriptValue>;
using ScriptCompletion = std::function<void(const ScriptResult&)>;

// What an engine reports to: its web view.
class WebEngineClient {
public:
    virtual void webEngineDecidePolicy(const NavigationAction& action, DecisionHandler handler) = 0;
    virtual void webEngineDidFinishLoad() = 0;
    virtual void webEngineDidFailLoad(const std::string& url, const Error& error) = 0;
    virtual void webEngineWebProcessDidTerminate(WebProcessTermination reason) = 0;

protected:
    ~WebEngineClient() = default;
};

class WebEngine {
public:
    explicit WebEngine(WebEngineClient& client) : client_(&client) {}
    virtual ~WebEngine() = default;
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;

    virtual void loadFileURL(const std::string& url, const std::string& readAccessURL) = 0;
    // The completion may be empty: the result is then dropped.
    virtual void evaluateJavaScript(const std::string& script, ScriptCompletion completion) = 0;
    // The URL of the page shown, if any.
    virtual std::optional<std::string> currentURL() const = 0;

    // The web view goes; nothing more reaches it.
    void detach() { client_ = nullptr; }

protected:
    WebEngineClient* client() const { return client_; }

private:
    WebEngineClient* client_;
};

}  // namespace platform::ui
