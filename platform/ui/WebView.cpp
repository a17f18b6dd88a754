/*
 * Shows a page in a view, passes the engine's navigation questions to the delegate, and recovers a
 * page whose web process ends. loadFileURL records the load and resets recovery. Scripts run
 * without a completion collect in fill_ until the next ordinary finish clears them. A termination
 * is counted and schedules reloadAfterTermination on a timer, which marks the load as a reload, so
 * webEngineDidFinishLoad replays fill_ instead of telling the delegate. After more than
 * kMaxReloads terminations in a row the page is not reloaded and a visible view shows an alert;
 * with nothing loaded the termination is only logged.
 */
#include "platform/ui/WebView.h"

#include <cmath>
#include <filesystem>
#include <sstream>

#include "platform/core/Console.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Port.h"
#include "platform/ui/Window.h"

namespace platform::ui {

// Every copy of the handler shares one State, so the decision is taken once, whichever copy is
// called.
DecisionHandler::DecisionHandler(std::function<void(NavigationActionPolicy)> apply)
    : state_(std::make_shared<State>()) {
    state_->apply = std::move(apply);
}

// When the last copy goes without being called, apply still hears cancel, so a delegate that drops
// its handler does not leave the navigation undecided.
DecisionHandler::State::~State() {
    if (!decided && apply) apply(NavigationActionPolicy::cancel);
}

// decided is set before apply runs, so a call made from inside apply returns at once. Moving apply
// out and clearing it means State no longer holds the function once it has run.
void DecisionHandler::operator()(NavigationActionPolicy policy) const {
    if (state_->decided) return;
    state_->decided = true;
    auto apply = std::move(state_->apply);
    state_->apply = nullptr;
    if (apply) apply(policy);
}

bool DecisionHandler::hasDecided() const { return state_->decided; }

WebView::WebView(Rect frame) : View(frame) {
    // The scroll view fills the bounds and stretches with the view.
    scrollView_ = std::make_shared<ScrollView>(Rect{0, 0, frame.width(), frame.height()});
    scrollView_->setAutoresizingMask(AutoresizingMask::flexibleWidth |
                                     AutoresizingMask::flexibleHeight);
    addSubview(scrollView_);
}

WebView::~WebView() {
    if (reloadTimer_) reloadTimer_->invalidate();
    if (engine_) engine_->detach();
}

// The engine is made lazily and only while an Application exists; without one this returns null
// and tries again on the next call.
WebEngine* WebView::engine() {
    if (!engine_) {
        if (Application* app = Application::shared()) engine_ = app->port().makeWebEngine(*this);
    }
    return engine_.get();
}

void WebView::loadFileURL(const std::string& url, const std::string& readAccessURL) {
    // A page loaded on purpose (its screen appears) starts recovery afresh.
    lastLoad_ = Load{url, readAccessURL};
    // Scripts that filled an earlier page must not be replayed into this one.
    fill_.clear();
    terminations_ = 0;
    reloading_ = false;
    // Cancelling the pending reload keeps a reload from an earlier termination from firing over
    // this load.
    if (reloadTimer_) reloadTimer_->invalidate();
    reloadTimer_.reset();
    if (WebEngine* page = engine()) page->loadFileURL(url, readAccessURL);
}

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    // A script whose answer nobody waits for hands the page data: kept to fill a reloaded page.
    if (!completion) fill_.push_back(script);
    if (WebEngine* page = engine()) {
        page->evaluateJavaScript(script, std::move(completion));
        return;
    }
    // Without an engine, a waiting caller still gets an answer, as an error, on a later turn of
    // the main run loop and never inside this call.
    if (!completion) return;
    RunLoop::main().dispatch([completion = std::move(completion)] {
        completion(ScriptResult(Error{0, "no web engine runs the script"}));
    });
}

std::optional<std::string> WebView::url() const {
    return engine_ ? engine_->currentURL() : std::nullopt;
}

void WebView::webEngineDecidePolicy(const NavigationAction& action, DecisionHandler handler) {
    // Holding a strong reference keeps the view alive through the delegate's call, even if the
    // delegate releases it.
    auto keep = sharedSelf<WebView>();
    if (navigationDelegate.decidePolicy) {
        navigationDelegate.decidePolicy(*this, action, std::move(handler));
    } else {
        handler(NavigationActionPolicy::allow);
    }
}

void WebView::webEngineDidFinishLoad() {
    auto keep = sharedSelf<WebView>();
    // The finish time lets a later termination judge whether the page stayed steady for
    // kSteadyInterval.
    lastFinish_ = RunLoop::main().now();
    // A finished reload replays fill_ in its original order, without completions, and does not
    // call didFinishNavigation, so the delegate sees no new navigation. fill_ is kept, so a second
    // termination replays the same scripts.
    if (reloading_) {
        // The delegate filled the page once; what it handed over then goes in again as it was.
        reloading_ = false;
        if (engine_) {
            for (const auto& script : fill_) engine_->evaluateJavaScript(script, {});
        }
        return;
    }
    // An ordinary finish means a new page, so earlier scripts are dropped; the scripts run after
    // this point are the ones that fill the page.
    fill_.clear();
    if (navigationDelegate.didFinishNavigation) navigationDelegate.didFinishNavigation(*this);
}

void WebView::webEngineDidFailLoad(const std::string& url, const Error& error) {
    // A failed load ends the reload, so the next finish counts as ordinary and reaches the
    // delegate.
    reloading_ = false;
    Console::writeLine("Error!: the page " + url + " did not load: " + error.description);
}

namespace {

std::string reasonText(WebProcessTermination reason) {
    switch (reason) {
        case WebProcessTermination::crashed:
            return "it crashed";
        case WebProcessTermination::exceededMemoryLimit:
            return "it exceeded its memory limit";
        case WebProcessTermination::terminatedByAPI:
            return "the application ended it";
    }
    // Reached only for a value outside the listed cases.
    return "unknown";
}

}  // namespace

void WebView::webEngineWebProcessDidTerminate(WebProcessTermination reason) {
    auto keep = sharedSelf<WebView>();
    // A page that has lived a while since it last loaded has recovered: count afresh.
    if (!reloading_ && RunLoop::main().now() - lastFinish_ >= kSteadyInterval) terminations_ = 0;
    ++terminations_;
    // Because the steady check above reads reloading_ before it is cleared, a termination during a
    // reload never resets the count.
    reloading_ = false;
    if (reloadTimer_) reloadTimer_->invalidate();
    reloadTimer_.reset();

    const bool again = lastLoad_ && terminations_ <= kMaxReloads;
    // With kFirstReloadDelay 0.5 the pauses are 0.5, 2 and 8 s for terminations 1 to 3; the fourth
    // exceeds kMaxReloads and gives up.
    const double delay = kFirstReloadDelay * std::pow(4.0, terminations_ - 1);
    std::ostringstream line;
    line << "Error!: the web process of the page " << (lastLoad_ ? lastLoad_->url : "(none)")
         << " ended: " << reasonText(reason) << "; ";
    if (again) {
        line << "loading the page again in " << delay << " s";
    } else {
        line << "the page is not loaded again";
    }
    Console::writeLine(line.str());
    SystemLog::write(line.str());
    // With nothing loaded, the termination is logged but there is nothing to reload and no alert
    // is shown.
    if (!lastLoad_) return;
    if (!again) {
        showGiveUpAlert();
        return;
    }
    // The timer holds only a weak pointer, so a pending reload neither keeps the view alive nor
    // runs after it is gone.
    std::weak_ptr<WebView> weak = keep;
    reloadTimer_ = Timer::scheduled(
        delay, false,
        [weak](Timer&) {
            if (auto self = weak.lock()) self->reloadAfterTermination();
        },
        kDefaultRunLoopMode, RunLoop::main());
}

void WebView::reloadAfterTermination() {
    // The timer has fired, so it is dropped.
    reloadTimer_.reset();
    WebEngine* page = engine();
    if (!page || !lastLoad_) return;
    // reloading_ is set before the load starts, so its finish replays fill_.
    reloading_ = true;
    page->loadFileURL(lastLoad_->url, lastLoad_->readAccessURL);
}

void WebView::showGiveUpAlert() {
    // Only a page a person sees gets the alert; a hidden one loads when its screen shows again.
    Window* shown = window();
    if (!shown) return;
    auto top = shown->rootViewController();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    // One alert at a time: a person answers the one that shows first.
    if (!top || std::dynamic_pointer_cast<AlertController>(top)) return;
    auto alert = std::make_shared<AlertController>("Error", kGiveUpMessage);
    alert->addAction(std::make_shared<AlertAction>("OK", AlertActionStyle::defaultStyle));
    top->present(alert, true);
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
            // The high nibble comes first, then the low one: a space (0x20) gives '2' and then
            // '0'.
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

}  // namespace platform::ui
