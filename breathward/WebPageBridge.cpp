#include "breathward/WebPageBridge.h"

#include <random>

#include "platform/core/Console.h"

namespace breathward {

using platform::Console;
using namespace platform::ui;

void WebPageBridge::callPage(WebView& webView, const std::string& function,
                             const platform::json::Value& data, const std::string& label) {
    std::string json = platform::json::writeCompact(data);
    // Writing only fails when memory runs out; the page then gets an empty call.
    if (json.empty()) Console::writeLine("Error!: the page data could not be written as JSON");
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
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<std::uint32_t> draw(0, kQueryNumberBound - 1);
    return draw(engine);
}

std::string WebPageBridge::freshURL(const std::string& relativePath) {
    return relativePath + "?q=" + std::to_string(randomQueryNumber());
}

}  // namespace breathward
