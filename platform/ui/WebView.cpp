#include "platform/ui/WebView.h"

#include <filesystem>

#include "platform/core/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Port.h"

namespace platform::ui {

DecisionHandler::DecisionHandler(std::function<void(NavigationActionPolicy)> apply)
    : state_(std::make_shared<State>()) {
    state_->apply = std::move(apply);
}

DecisionHandler::State::~State() {
    if (!decided && apply) apply(NavigationActionPolicy::cancel);
}

void DecisionHandler::operator()(NavigationActionPolicy policy) const {
    if (state_->decided) return;
    state_->decided = true;
    auto apply = std::move(state_->apply);
    state_->apply = nullptr;
    if (apply) apply(policy);
}

bool DecisionHandler::hasDecided() const { return state_->decided; }

WebView::WebView(Rect frame) : View(frame) {
    scrollView_ = std::make_shared<ScrollView>(Rect{0, 0, frame.width(), frame.height()});
    scrollView_->setAutoresizingMask(AutoresizingMask::flexibleWidth |
                                     AutoresizingMask::flexibleHeight);
    addSubview(scrollView_);
}

WebView::~WebView() {
    if (engine_) engine_->detach();
}

WebEngine* WebView::engine() {
    if (!engine_) {
        if (Application* app = Application::shared()) engine_ = app->port().makeWebEngine(*this);
    }
    return engine_.get();
}

void WebView::loadFileURL(const std::string& url, const std::string& readAccessURL) {
    if (WebEngine* page = engine()) page->loadFileURL(url, readAccessURL);
}

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    if (WebEngine* page = engine()) {
        page->evaluateJavaScript(script, std::move(completion));
        return;
    }
    if (!completion) return;
    RunLoop::main().dispatch([completion = std::move(completion)] {
        completion(ScriptResult(Error{0, "no web engine runs the script"}));
    });
}

std::optional<std::string> WebView::url() const {
    return engine_ ? engine_->currentURL() : std::nullopt;
}

void WebView::webEngineDecidePolicy(const NavigationAction& action, DecisionHandler handler) {
    auto keep = sharedSelf<WebView>();
    if (navigationDelegate.decidePolicy) {
        navigationDelegate.decidePolicy(*this, action, std::move(handler));
    } else {
        handler(NavigationActionPolicy::allow);
    }
}

void WebView::webEngineDidFinishLoad() {
    auto keep = sharedSelf<WebView>();
    if (navigationDelegate.didFinishNavigation) navigationDelegate.didFinishNavigation(*this);
}

Result<std::string> fileURLFromPath(const std::string& path) {
    std::error_code error;
    std::string absolute = std::filesystem::absolute(path, error).string();
    if (error) return Error{error.value(), "\"" + path + "\" has no file URL: " + error.message()};
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolute) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

}  // namespace platform::ui
