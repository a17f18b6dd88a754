/*
 * Loads a page file into a web view, turns tapped links into commands, and passes JSON both ways
 * as script text. handleNavigation cancels every tapped link and runs the first command whose URL
 * matches exactly. callPage wraps a compact JSON object in a function call. requestPage calls a
 * page function and parses its text answer before the handler sees it. freshURL adds a random
 * query so a file the page already loaded is fetched again.
 */
#include "breathward/WebPageBridge.h"

#include <random>

#include "breathward/AppDelegate.h"
#include "platform/core/Console.h"
#include "platform/ui/NavigationController.h"

namespace breathward {

using platform::Console;
using namespace platform::ui;

void WebPageBridge::loadPage(ViewController& screen, WebView& webView,
                             const std::string& pageName) {
    // The bar is hidden without animation, and this happens even when no delegate exists and no
    // page loads.
    if (auto navigation = screen.navigationController()) {
        navigation->setNavigationBarHidden(true, false);
    }
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    auto url = fileURLFromPath(delegate->homePath() + "/tmp/www/" + pageName);
    if (!url) {
        platform::SystemLog::write("The page " + pageName +
                                   " cannot be loaded: " + url.error().description);
        return;
    }
    webView.loadFileURL(*url, *url);
}

void WebPageBridge::handleNavigation(const NavigationAction& action, DecisionHandler decide,
                                     const PageCommandTable& commands) {
    // Loads the code starts itself, and every navigation that is not a tapped link, go ahead
    // unchanged.
    if (action.navigationType != NavigationType::linkActivated) {
        decide(NavigationActionPolicy::allow);
        return;
    }
    // The web view never follows a link itself; commands run after it knows.
    decide(NavigationActionPolicy::cancel);
    if (!action.requestURL) return;
    const std::string& url = *action.requestURL;
    Console::writeLine("link:" + url);
    // Only the first exact match runs. A match with no handler still ends the search, and an
    // unknown URL ends after the console line.
    for (const auto& command : commands) {
        if (command.url != url) continue;
        if (command.handler) command.handler();
        return;
    }
}

void WebPageBridge::callPage(WebView& webView, const std::string& function,
                             const platform::json::Value& data, const std::string& label) {
    std::string json = platform::json::writeCompact(data);
    // Writing only fails when memory runs out; the page then gets an empty call.
    if (json.empty()) Console::writeLine("Error!: the page data could not be written as JSON");
    // For example, "setJson" with {"theme":"dark"} becomes setJson({"theme":"dark"}); and empty
    // JSON becomes setJson();.
    std::string script = function + "(" + json + ");";
    Console::writeLine(label + script);
    webView.evaluateJavaScript(script);
}

void WebPageBridge::requestPage(WebView& webView, const std::string& function,
                                AnswerHandler handler, Echo echo) {
    std::string script = function + "();";
    Console::writeLine(script);
    webView.evaluateJavaScript(
        script, [handler = std::move(handler), echo](const platform::ui::ScriptResult& result) {
            // A failed script is not reported, and only a text can hold the form.
            if (!result) return;
            const auto* text = std::get_if<std::string>(&result.value());
            if (!text) return;
            // Echo::nothing hides only the answer; the function call itself was already written to
            // the console.
            if (echo == Echo::answer) Console::writeLine(*text);
            std::string error;
            auto value = platform::json::parse(*text, platform::json::Reading::noOptions, &error);
            if (!value) {
                Console::writeLine(error);
                return;
            }
            if (handler) handler(*text, *value);
        });
}

std::uint32_t WebPageBridge::randomQueryNumber() {
    // Each thread seeds its own engine once. The distribution's bounds are inclusive, so draws run
    // from 0 to 99998.
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<std::uint32_t> draw(0, kQueryNumberBound - 1);
    return draw(engine);
}

std::string WebPageBridge::freshURL(const std::string& relativePath) {
    // For example, "profile/profile.jpg" becomes "profile/profile.jpg?q=4821".
    return relativePath + "?q=" + std::to_string(randomQueryNumber());
}

}  // namespace breathward
