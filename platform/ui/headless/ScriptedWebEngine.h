#pragma once
// The web engine of the headless port: a test page instead of a browser. It
// keeps the engine's promises (WebEngine.h): every navigation goes through the
// view's policy decision first, loads end in a finished load on a later turn
// of the main run loop, and script results arrive later too.
//
// The page defines setJson and setJson1, setJson2, ... (they keep their
// argument and return nothing); every other function answers what the test
// set with setAnswer (a text, a number, an object, nothing, or an error), and
// a function without an answer fails as an undefined one does in WebKit.
// Every script run is recorded.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/ui/WebEngine.h"

namespace platform::ui {

class BW_EXPORT ScriptedWebEngine : public WebEngine,
                                    public std::enable_shared_from_this<ScriptedWebEngine> {
public:
    // How a navigation stood when the view's policy call returned.
    enum class Outcome { allowed, cancelled, pending };

    explicit ScriptedWebEngine(WebEngineClient& client);

    void loadFileURL(const std::string& url, const std::string& readAccessURL) override;
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
    std::optional<std::string> currentURL() const override { return currentURL_; }

    // Loads.
    const std::optional<std::string>& readAccessURL() const { return readAccessURL_; }
    // By default a load finishes on the next turn of the main run loop; off,
    // the test finishes it with finishLoad().
    void setFinishesLoadsAutomatically(bool automatic) { automatic_ = automatic; }
    bool isLoading() const { return loading_; }
    void finishLoad();
    int finishedLoadCount() const { return finishedLoads_; }
    // The load under way fails with the error instead of finishing.
    void failLoad(const Error& error);

    // The page's web process ends: the page is gone and a load under way never finishes.
    void terminateWebProcess(WebProcessTermination reason = WebProcessTermination::crashed);
    int loadCount() const { return loads_; }

    // Scripts.
    const std::vector<std::string>& scripts() const { return scripts_; }
    // The argument text of the last call of the function (the JSON text given to setJson).
    std::optional<std::string> lastArgument(const std::string& function) const;
    void setAnswer(const std::string& function, ScriptResult answer);

    // A person follows a link on the page (linkActivated), or the page's own
    // script navigates (other). An allowed navigation loads the URL.
    Outcome followLink(std::optional<std::string> url);
    Outcome navigate(std::optional<std::string> url);

private:
    Outcome startNavigation(NavigationType type, std::optional<std::string> url,
                            std::optional<std::string> readAccessURL);
    void beginLoad(const std::optional<std::string>& url,
                   const std::optional<std::string>& readAccessURL);
    ScriptResult run(const std::string& script);

    std::optional<std::string> currentURL_;
    std::optional<std::string> readAccessURL_;
    bool automatic_ = true;
    bool loading_ = false;
    unsigned long loadGeneration_ = 0;
    int finishedLoads_ = 0;
    int loads_ = 0;
    std::vector<std::string> scripts_;
    std::map<std::string, std::string> lastArguments_;
    std::map<std::string, ScriptResult> answers_;
};

}  // namespace platform::ui
