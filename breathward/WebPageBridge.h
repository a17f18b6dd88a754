#pragma once
// The script channel between a page screen (PageViewController.h) and its
// page: data handed to the page by running one of its functions with a JSON
// object, and the page's form read back as the JSON text one of its functions
// returns.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/ui/WebView.h"

namespace breathward {

class WebPageBridge {
public:
    // The query numbers that make photo URLs new are drawn below this bound.
    static constexpr std::uint32_t kQueryNumberBound = 99999;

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

}  // namespace breathward
