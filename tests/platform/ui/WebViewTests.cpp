/*
 * Tests WebView against the headless port's scripted web engine: how loads and link clicks are put
 * to the navigation delegate, how a decision handler behaves when called twice, never or later,
 * how script results arrive, how file paths become URLs, and how a page whose web process ends is
 * loaded again. WebViewTest shows a main window, lays a full-size WebView over the top screen and
 * installs a delegate that records each navigation action, cancels links and counts finished
 * navigations. page is the engine behind that view, through which tests follow links, set script
 * answers and end the web process. EndedWebProcessTest adds a loaded page filled by one setJson
 * script and captures console and system log output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "UiTestSupport.h"
#include "platform/core/Console.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/WebView.h"

using namespace platform;
using namespace platform::ui;
using namespace platform::ui::test;

namespace {

// Used both as the URL loaded and as the read-access URL.
const std::string kHome = "file:///home/kiosk/tmp/www/home.html";

class WebViewTest : public UiTest {
protected:
    void SetUp() override {
        showMainWindow(screen("home"));
        // Sized to the top screen's view and added to it so it is on screen; the port refuses to
        // follow a link in a hidden web view.
        webView = std::make_shared<WebView>(port.topViewController()->view()->bounds());
        port.topViewController()->view()->addSubview(webView);
        webView->navigationDelegate.didFinishNavigation = [this](WebView&) { ++finished; };
        // The page screens' rule: links are cancelled, everything else goes ahead.
        webView->navigationDelegate.decidePolicy = [this](WebView&, const NavigationAction& action,
                                                          DecisionHandler decide) {
            // Recorded before deciding, so a test sees every action asked about, whatever the
            // decision.
            actions.push_back(action);
            decide(action.navigationType == NavigationType::linkActivated
                       ? NavigationActionPolicy::cancel
                       : NavigationActionPolicy::allow);
        };
        page = port.page(*webView);
        // An assertion in SetUp ends the test here rather than letting later lines use a null
        // page.
        ASSERT_NE(page, nullptr);
    }
    // Loads home, runs one loop turn so the load finishes, then forgets that navigation so a case
    // sees only its own actions and finishes.
    void loadHome() {
        webView->loadFileURL(kHome, kHome);
        runFor(0);
        actions.clear();
        finished = 0;
    }

    std::shared_ptr<WebView> webView;
    ScriptedWebEngine* page = nullptr;
    std::vector<NavigationAction> actions;
    int finished = 0;
};

}  // namespace

TEST_F(WebViewTest, ALoadIsDecidedAsOtherAndFinishesOnALaterTurnOfTheLoop) {
    webView->loadFileURL(kHome, kHome);
    // The policy is asked inside loadFileURL, but the finish arrives only on a later turn of the
    // loop.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].navigationType, NavigationType::other);
    EXPECT_EQ(actions[0].requestURL, kHome);
    EXPECT_EQ(finished, 0);
    runFor(0);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(webView->url(), kHome);
    // The second argument of loadFileURL becomes the page's read-access URL.
    EXPECT_EQ(page->readAccessURL(), kHome);

    // A delegate that cancels the load keeps the page as it was.
    webView->navigationDelegate.decidePolicy = [](WebView&, const NavigationAction&,
                                                  DecisionHandler decide) {
        decide(NavigationActionPolicy::cancel);
    };
    webView->loadFileURL("file:///home/kiosk/tmp/www/setting.html", kHome);
    runFor(0);
    // The cancelled load neither finishes nor changes the URL.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(webView->url(), kHome);
}

TEST_F(WebViewTest, FollowedLinksAreLinkActivatedAndScriptNavigationsOther) {
    loadHome();
    using Outcome = ScriptedWebEngine::Outcome;
    struct Case {
        const char* name;
        bool isLink;
        std::optional<std::string> url;
        NavigationType type;
        Outcome outcome;
        std::optional<std::string> urlAfter;
    };
    // Links are cancelled by the fixture's rule, so they neither finish nor leave home; a script
    // navigation is of type other, is allowed, finishes once and moves the page.
    const std::vector<Case> cases = {
        {"command link", true, "brw.app://check", NavigationType::linkActivated, Outcome::cancelled,
         kHome},
        {"link without a URL", true, std::nullopt, NavigationType::linkActivated,
         Outcome::cancelled, kHome},
        {"script sets location", false, "brw.app://check", NavigationType::other, Outcome::allowed,
         "brw.app://check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loadHome();
        // page->navigate's result is wrapped in Result<Outcome> so both branches have the type
        // that port.followLink returns.
        auto outcome =
            c.isLink ? port.followLink(*webView, c.url) : Result<Outcome>(page->navigate(c.url));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, c.outcome);
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0].navigationType, c.type);
        // The request URL is compared as an optional, so a link without a URL has none.
        EXPECT_EQ(actions[0].requestURL, c.url);
        runFor(0);
        EXPECT_EQ(webView->url(), c.urlAfter);
        EXPECT_EQ(finished, c.outcome == Outcome::allowed ? 1 : 0);
    }
    webView->setHidden(true);
    // A hidden web view: the port reports failure instead of an outcome.
    EXPECT_FALSE(port.followLink(*webView, "brw.app://check"));
}

TEST_F(WebViewTest, TheFirstDecisionCountsAndAHandlerDroppedUndecidedCancels) {
    loadHome();
    using Outcome = ScriptedWebEngine::Outcome;
    // A copy of a handler that outlives the delegate call.
    std::optional<DecisionHandler> kept;
    struct Case {
        const char* name;
        std::function<void(DecisionHandler)> decide;
        Outcome outcome;
    };
    // The first call decides and later calls are ignored; a handler dropped without a call counts
    // as cancel; a handler kept for later leaves the navigation pending.
    const std::vector<Case> cases = {
        {"twice",
         [](DecisionHandler d) {
             d(NavigationActionPolicy::cancel);
             d(NavigationActionPolicy::allow);
             EXPECT_TRUE(d.hasDecided());
         },
         Outcome::cancelled},
        {"never", [](DecisionHandler) {}, Outcome::cancelled},
        {"later", [&](DecisionHandler d) { kept = d; }, Outcome::pending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        webView->navigationDelegate.decidePolicy = [&](WebView&, const NavigationAction&,
                                                       DecisionHandler d) { c.decide(d); };
        EXPECT_EQ(page->followLink("file:///home/kiosk/tmp/www/other.html"), c.outcome);
        runFor(0);
        // Even the pending navigation leaves the page at home after a loop turn.
        EXPECT_EQ(webView->url(), kHome);
    }
    ASSERT_TRUE(kept);
    (*kept)(NavigationActionPolicy::allow);
    runFor(0);
    EXPECT_EQ(webView->url(), "file:///home/kiosk/tmp/www/other.html");
    EXPECT_EQ(finished, 1);

    // Without a policy delegate every navigation goes ahead.
    webView->navigationDelegate.decidePolicy = nullptr;
    // With no policy function every navigation is allowed at once.
    EXPECT_EQ(page->followLink("file:///x.html"), Outcome::allowed);
}

TEST_F(WebViewTest, ScriptsAnswerLaterWithTheValueOrErrorThePageGives) {
    struct Case {
        const char* name;
        std::optional<ScriptResult> answer;  // none: the page lacks the function
        ScriptResult expected;
    };
    const std::vector<Case> cases = {
        {"text", ScriptResult(ScriptValue(std::string(R"({"flight_number":"NH1"})"))),
         ScriptResult(ScriptValue(std::string(R"({"flight_number":"NH1"})")))},
        {"number", ScriptResult(ScriptValue(42.5)), ScriptResult(ScriptValue(42.5))},
        {"object", ScriptResult(ScriptValue(ScriptObject{R"({"a":"b"})"})),
         ScriptResult(ScriptValue(ScriptObject{R"({"a":"b"})"}))},
        {"nothing", ScriptResult(ScriptValue()), ScriptResult(ScriptValue())},
        {"error", ScriptResult(Error{699, "Error: boom"}), ScriptResult(Error{699, "Error: boom"})},
        {"undefined function", std::nullopt,
         ScriptResult(Error{699, "ReferenceError: Can't find variable: getJson"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A page of its own per case: without an answer it lacks the function.
        auto view = std::make_shared<WebView>(Rect{0, 0, 10, 10});
        if (c.answer) port.page(*view)->setAnswer("getJson", *c.answer);
        std::optional<ScriptResult> got;
        view->evaluateJavaScript("getJson();", [&](const ScriptResult& r) { got = r; });
        EXPECT_FALSE(got);  // never inside the call
        runFor(0);
        ASSERT_TRUE(got);
        // Errors are compared by code and description, values directly.
        ASSERT_EQ(got->ok(), c.expected.ok());
        if (c.expected.ok()) {
            EXPECT_EQ(got->value(), c.expected.value());
        } else {
            EXPECT_EQ(got->error().code, c.expected.error().code);
            EXPECT_EQ(got->error().description, c.expected.error().description);
        }
    }
}

TEST_F(WebViewTest, ThePageKeepsWhatSetJsonGaveItAndRecordsEveryScript) {
    loadHome();
    // Scripts run with no completion; the page keeps the last argument given to each function
    // name.
    webView->evaluateJavaScript(R"(setJson({"language":"en","theme":"white"});)");
    webView->evaluateJavaScript(R"(setJson2({"port":"465"});)");
    std::optional<ScriptResult> result;
    webView->evaluateJavaScript(R"(setJson1({"language":"ja"});)",
                                [&](const ScriptResult& r) { result = r; });
    runFor(0);
    EXPECT_EQ(page->lastArgument("setJson"), R"({"language":"en","theme":"white"})");
    EXPECT_EQ(page->lastArgument("setJson2"), R"({"port":"465"})");
    // A function never called has no last argument.
    EXPECT_EQ(page->lastArgument("setJson4"), std::nullopt);
    // setJson1 was given no answer, yet the call succeeds with an empty value.
    ASSERT_TRUE(result && result->ok());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(result->value()));
    // Every script is recorded in the order it was evaluated.
    EXPECT_EQ(page->scripts(),
              (std::vector<std::string>{R"(setJson({"language":"en","theme":"white"});)",
                                        R"(setJson2({"port":"465"});)",
                                        R"(setJson1({"language":"ja"});)"}));
}

TEST_F(WebViewTest, ACompletionIsDroppedWhenTheWebViewGoesFirst) {
    loadHome();
    page->setAnswer("getJson", ScriptResult(ScriptValue(std::string("{}"))));
    auto holder = std::make_shared<int>(0);
    std::weak_ptr<int> held = holder;
    bool called = false;
    webView->evaluateJavaScript("getJson();",
                                [&called, holder](const ScriptResult&) { called = true; });
    holder.reset();
    webView->removeFromSuperview();
    // The web view is gone before the loop turn that would deliver the answer.
    webView.reset();
    runFor(0);
    EXPECT_FALSE(called);
    // The completion was released, not merely left uncalled.
    EXPECT_TRUE(held.expired());
}

TEST_F(WebViewTest, ScrollBounces) {
    EXPECT_TRUE(webView->scrollView().bounces());
    webView->scrollView().setBounces(false);
    EXPECT_FALSE(webView->scrollView().bounces());
}

TEST(FileURLTest, PathsBecomeFileURLsAndAnEmptyPathIsAnError) {
    struct Case {
        std::string path;
        std::string url;
    };
    // An absolute path is kept; a space and non-ASCII characters are percent-encoded byte by byte;
    // a relative path is resolved against the working directory.
    const Case cases[] = {
        {"/home/kiosk/tmp/www/home.html", kHome},
        {"/home/k i/日.html", "file:///home/k%20i/%E6%97%A5.html"},
        {"www/home.html", "file://" + std::filesystem::current_path().string() + "/www/home.html"},
    };
    for (const auto& c : cases) {
        auto url = fileURLFromPath(c.path);
        ASSERT_TRUE(url) << c.path << ": " << url.error().description;
        EXPECT_EQ(*url, c.url);
    }
    auto empty = fileURLFromPath("");
    ASSERT_FALSE(empty);
    // An empty path fails with a description containing this phrase.
    EXPECT_NE(empty.error().description.find("has no file URL"), std::string::npos)
        << empty.error().description;
}

namespace {

// The page's web process ends under a page that its delegate had filled.
class EndedWebProcessTest : public WebViewTest {
protected:
    void SetUp() override {
        WebViewTest::SetUp();
        loadHome();
        webView->evaluateJavaScript(kFill);
        // A question to the page is not part of what filled it.
        page->setAnswer("getJson", ScriptResult(ScriptValue(std::string("{}"))));
        webView->evaluateJavaScript("getJson();", [](const ScriptResult&) {});
        runFor(0);
        // Cleared so each test sees only what the process end writes.
        console.clear();
    }
    // Ends the process and runs the loop for the seconds; answers whether the page loaded again.
    bool endAndWait(double seconds) {
        // Compares the page's load count before the end and after the wait.
        int loads = page->loadCount();
        page->terminateWebProcess();
        runFor(seconds);
        return page->loadCount() > loads;
    }
    int fills() const {
        // Counts exact repeats of the fill script among every script the page recorded.
        return static_cast<int>(std::count(page->scripts().begin(), page->scripts().end(), kFill));
    }

    static constexpr const char* kFill = R"(setJson({"user":"anna"});)";
    // Capture what is written to the console and to the system log while the fixture lives.
    OutputCapture console{OutputCapture::Target::Console};
    OutputCapture systemLog{OutputCapture::Target::SystemLog};
};

}  // namespace

TEST_F(EndedWebProcessTest, ThePageLoadsAgainAndGetsWhatFilledItWithoutAskingTheDelegate) {
    struct Case {
        WebProcessTermination reason;
        const char* said;
    };
    const std::vector<Case> cases = {
        {WebProcessTermination::crashed, "it crashed"},
        {WebProcessTermination::exceededMemoryLimit, "it exceeded its memory limit"},
        {WebProcessTermination::terminatedByAPI, "the application ended it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        // Each case starts from a freshly loaded and filled page.
        loadHome();
        webView->evaluateJavaScript(kFill);
        runFor(0);
        console.clear();
        systemLog.clear();
        const int fillsBefore = fills();
        const auto scriptsBefore = page->scripts().size();
        const int finishedBefore = page->finishedLoadCount();
        page->terminateWebProcess(c.reason);
        // Written inside the termination call, the same line to console and system log, naming the
        // page, the reason and the pause.
        const std::string line = "Error!: the web process of the page " + kHome +
                                 " ended: " + c.said + "; loading the page again in 0.5 s";
        EXPECT_EQ(console.writes(), std::vector<std::string>{line});
        EXPECT_EQ(systemLog.writes(), std::vector<std::string>{line});

        // The reload waits 0.5 s: none at 0.49, done at 0.51.
        runFor(0.49);
        EXPECT_EQ(page->finishedLoadCount(), finishedBefore);
        runFor(0.02);
        EXPECT_EQ(page->finishedLoadCount(), finishedBefore + 1);
        EXPECT_EQ(webView->url(), kHome);
        // The reload is a navigation like any other; the delegate fills nothing itself.
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0].navigationType, NavigationType::other);
        // The page finished a load, but the delegate's finish count stays 0.
        EXPECT_EQ(finished, 0);
        // Exactly one script was replayed, the fill, so the getJson question from SetUp is not
        // repeated.
        EXPECT_EQ(fills(), fillsBefore + 1);
        EXPECT_EQ(page->scripts().size(), scriptsBefore + 1);
        EXPECT_EQ(page->lastArgument("setJson"), R"({"user":"anna"})");
    }
}

TEST_F(EndedWebProcessTest, APageThatKeepsEndingWaitsLongerEachTimeThenGivesUpWithAnAlert) {
    // Each end doubles the wait twice over: 0.5, 2 and 8 s, with no reload 0.01 s before and one
    // at the pause.
    for (double delay : {0.5, 2.0, 8.0}) {
        SCOPED_TRACE(delay);
        EXPECT_FALSE(endAndWait(delay - 0.01)) << "reloaded before its pause";
        const int loads = page->loadCount();
        runFor(0.01);
        EXPECT_EQ(page->loadCount(), loads + 1);
    }
    EXPECT_EQ(port.frontAlert(), nullptr);
    console.clear();
    // A fourth end in a row is not reloaded, however long the loop runs, and writes a different
    // line.
    EXPECT_FALSE(endAndWait(600));
    EXPECT_EQ(console.writes(),
              std::vector<std::string>{"Error!: the web process of the page " + kHome +
                                       " ended: it crashed; the page is not loaded again"});
    auto alert = port.frontAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), WebView::kGiveUpMessage);
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");

    // The delegate loading the page on purpose (its screen shows again) tries afresh.
    ASSERT_TRUE(port.pressAlertButton("OK"));
    runFor(1);
    webView->loadFileURL(kHome, kHome);
    runFor(0);
    // After a load on purpose the count starts over, so the next end reloads after the first pause
    // of 0.5 s.
    EXPECT_TRUE(endAndWait(0.5));
}

TEST_F(EndedWebProcessTest, APageThatLivedAWhileCountsItsEndsAfresh) {
    for (int i = 0; i < WebView::kMaxReloads; ++i) {
        // Each reload is followed by kSteadyInterval of life, so its end counts as a first end
        // again.
        ASSERT_TRUE(endAndWait(10));
        runFor(WebView::kSteadyInterval);
    }
    EXPECT_TRUE(endAndWait(0.5));
    // After kMaxReloads such ends the page still reloads at the first pause and no alert appears.
    EXPECT_EQ(port.frontAlert(), nullptr);
}

TEST_F(EndedWebProcessTest, ALoadOnPurposeReplacesAWaitingReload) {
    page->terminateWebProcess();
    webView->loadFileURL("file:///home/kiosk/tmp/www/setting.html", kHome);
    runFor(0);
    // The load on purpose finishes on the next turn, while the reload waits its pause.
    EXPECT_EQ(finished, 1);
    runFor(10);
    EXPECT_EQ(webView->url(), "file:///home/kiosk/tmp/www/setting.html");
    EXPECT_EQ(finished, 1);
    // Two finished loads, the fixture's and this one: the waiting reload never ran.
    EXPECT_EQ(page->finishedLoadCount(), 2);
}

TEST_F(EndedWebProcessTest, AFailedLoadWritesItsError) {
    // Keeps the load pending so failLoad can fail it.
    page->setFinishesLoadsAutomatically(false);
    webView->loadFileURL(kHome, kHome);
    page->failLoad(Error{2, "The URL can't be shown"});
    // A failed load writes one console line naming the page and the error, and is not counted as
    // finished.
    EXPECT_EQ(console.writes(), std::vector<std::string>{"Error!: the page " + kHome +
                                                         " did not load: The URL can't be shown"});
    EXPECT_EQ(finished, 0);
}

TEST_F(EndedWebProcessTest, AReloadWaitingForAViewThatGoesIsDropped) {
    page->terminateWebProcess();
    webView->removeFromSuperview();
    std::weak_ptr<WebView> gone = webView;
    webView.reset();
    EXPECT_TRUE(gone.expired());
    // The view is destroyed while its reload waits; the loop then runs past the pause with no view
    // for it.
    runFor(1);
}
