/*
 * Tests WebPageBridge through the home screen's web view. A link is cancelled, and it runs a
 * command only when its whole URL equals the command's. Other navigations go ahead, and a finished
 * load is filled again. callPage sends data as one compact script call and writes it to the
 * console with a prefix. requestPage calls a page function and hands the answer to a handler on a
 * later turn, but only when the answer is JSON text. The echo of an answer can be turned off.
 * Random query numbers and fresh URLs are checked against their bound and shape.
 */
#include <gtest/gtest.h>

#include <set>

#include "ScreenTestSupport.h"
#include "breathward/WebPageBridge.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;
using Outcome = ScriptedWebEngine::Outcome;

namespace {

// The home page with no profile stored, so that its check command shows an
// alert at once: a link that runs the command is told by that alert.
class PageLinkTest : public ScreenTest {
protected:
    // Launches the app, takes the home web view, then clears the console so each test sees only
    // its own lines.
    void SetUp() override {
        ScreenTest::SetUp();
        launch();
        webView = homeScreen()->webView;
        clearConsole();
    }
    std::shared_ptr<WebView> webView;
};

struct LinkCase {
    const char* name;
    // None stands for a navigation that carries no URL.
    std::optional<std::string> url;
    bool runsCheck;
};

class PageLinks : public PageLinkTest, public ::testing::WithParamInterface<LinkCase> {};

}  // namespace

TEST_P(PageLinks, AreCancelledAndRunACommandOnlyWhenTheWholeURLIsEqual) {
    const auto& c = GetParam();
    std::string shownURL = *webView->url();
    EXPECT_EQ(followLink(*webView, c.url), Outcome::cancelled);
    runPastTransition();
    // Whether or not it runs a command, the web view stays on the page it showed.
    EXPECT_EQ(webView->url(), shownURL) << "the web view never follows a link";

    std::vector<std::string> expected;
    // A navigation without a URL writes no link line.
    if (c.url) expected.push_back("link:" + *c.url);
    EXPECT_EQ(consoleLines(), expected);
    auto alert = frontAlert();
    if (c.runsCheck) {
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message(), "You must register. \nPush [User] button.");
    } else {
        EXPECT_EQ(alert, nullptr);
    }
    EXPECT_EQ(stack().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(HomePage, PageLinks,
                         ::testing::Values(LinkCase{"check", "brw.app://check", true},
                                           LinkCase{"trailing_slash", "brw.app://check/", false},
                                           LinkCase{"capitals", "brw.app://CHECK", false},
                                           LinkCase{"capital_scheme", "BRW.APP://check", false},
                                           LinkCase{"query", "brw.app://check?x=1", false},
                                           LinkCase{"leading_blank", " brw.app://check", false},
                                           LinkCase{"other_scheme", "https://example.com/check",
                                                    false},
                                           LinkCase{"file", "file:///tmp/www/home.html", false},
                                           LinkCase{"other_page_command", "brw.app://home", false},
                                           LinkCase{"no_url", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageLinkTest, NavigationsThatAreNotLinksGoAheadAndTheLoadedPageGetsItsDataAgain) {
    auto& home = page(*webView);
    int loads = home.finishedLoadCount();
    std::size_t scripts = home.scripts().size();
    // A reload, a form or a script setting location.
    EXPECT_EQ(home.navigate(*webView->url()), Outcome::allowed);
    runFor(0);
    EXPECT_EQ(home.finishedLoadCount(), loads + 1);
    ASSERT_EQ(home.scripts().size(), scripts + 1);
    EXPECT_EQ(home.scripts().back().rfind("setJson(", 0), 0u);

    // Moving to another local page is also allowed and writes no link line.
    std::string other = fileURLFromPath(homePath() + "/tmp/www/setting.html").value();
    EXPECT_EQ(home.navigate(other), Outcome::allowed);
    runFor(0);
    EXPECT_EQ(webView->url(), other);
    for (const auto& line : consoleLines()) EXPECT_NE(line.rfind("link:", 0), 0u) << line;
}

TEST_F(PageLinkTest, DataGoesToThePageAsOneCompactCallWrittenToTheConsole) {
    platform::json::Value data = {{"name", "山田 \"x\" /"}, {"none", nullptr}};
    WebPageBridge::callPage(*webView, "setJson3", data, "jsAction3: ");
    // The call is compact JSON: the non-ASCII text stays as it is, quotes are escaped, the slash
    // is not, and null stays null. The console line is the prefix followed by that same script.
    std::string script = R"(setJson3({"name":"山田 \"x\" /","none":null});)";
    EXPECT_EQ(consoleLines(), std::vector<std::string>{"jsAction3: " + script});
    EXPECT_EQ(page(*webView).scripts().back(), script);
}

namespace {

struct AnswerCase {
    const char* name;
    platform::ui::ScriptResult answer;
    // Lines after "getJson();"; "<parse error>" stands for the parser's description.
    std::vector<std::string> lines;
    bool handled;
};

class PageAnswers : public PageLinkTest, public ::testing::WithParamInterface<AnswerCase> {};

}  // namespace

TEST_P(PageAnswers, OnlyATextThatIsJSONReachesTheScreen) {
    const auto& c = GetParam();
    page(*webView).setAnswer("getJson", c.answer);
    std::optional<std::string> handledText;
    WebPageBridge::requestPage(
        *webView, "getJson",
        [&](const std::string& text, const platform::json::Value&) { handledText = text; });
    EXPECT_EQ(consoleLines(), std::vector<std::string>{"getJson();"});
    // The handler cannot run before the run loop turns.
    EXPECT_FALSE(handledText) << "the answer comes on a later turn";
    runFor(0);

    std::vector<std::string> expected{"getJson();"};
    for (const auto& line : c.lines) {
        if (line != "<parse error>") {
            expected.push_back(line);
            continue;
        }
        std::string description;
        // The parser's description is found by parsing the same text; std::get is valid because
        // "<parse error>" appears only in cases whose answer is text.
        const auto& text = std::get<std::string>(c.answer.value());
        EXPECT_FALSE(platform::json::parse(text, platform::json::Reading::noOptions, &description));
        EXPECT_FALSE(description.empty());
        expected.push_back(description);
    }
    EXPECT_EQ(consoleLines(), expected);
    EXPECT_EQ(handledText.has_value(), c.handled);
}

// Object and array texts reach the handler. Non-text answers and errors print nothing more. Text
// that parse rejects with noOptions is printed, followed by the parser's description; the quoted
// "JL1" and the empty text are rejected here too.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PageAnswers,
    ::testing::Values(
        AnswerCase{"object_text", ScriptValue{std::string(R"({"a":"b"})")}, {R"({"a":"b"})"}, true},
        AnswerCase{"array_text", ScriptValue{std::string(R"(["a"])")}, {R"(["a"])"}, true},
        AnswerCase{"number", ScriptValue{3.0}, {}, false},
        AnswerCase{"truth_value", ScriptValue{true}, {}, false},
        AnswerCase{"object", ScriptValue{ScriptObject{R"({"a":"b"})"}}, {}, false},
        AnswerCase{"nothing", ScriptValue{}, {}, false},
        AnswerCase{"error", ScriptResult(platform::Error{699, "ReferenceError"}), {}, false},
        AnswerCase{"not_json",
                   ScriptValue{std::string("flight=JL1")},
                   {"flight=JL1", "<parse error>"},
                   false},
        AnswerCase{"bare_text",
                   ScriptValue{std::string(R"("JL1")")},
                   {R"("JL1")", "<parse error>"},
                   false},
        AnswerCase{"empty_text", ScriptValue{std::string()}, {"", "<parse error>"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With Echo::nothing the handler still runs, but the console shows only the call, not the answer.
TEST_F(PageLinkTest, AnAnswerHoldingAPasswordIsNotWrittenWhenAskedSo) {
    page(*webView).setAnswer("getJson2", ScriptValue{std::string(R"({"password":"pw"})")});
    bool handled = false;
    WebPageBridge::requestPage(
        *webView, "getJson2",
        [&](const std::string&, const platform::json::Value&) { handled = true; },
        WebPageBridge::Echo::nothing);
    runFor(0);
    EXPECT_TRUE(handled);
    EXPECT_EQ(consoleLines(), std::vector<std::string>{"getJson2();"});
}

TEST(QueryNumbers, AreDrawnBelowTheBoundAndVary) {
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        auto number = WebPageBridge::randomQueryNumber();
        // Each draw stays below 99999.
        EXPECT_LT(number, 99999u);
        seen.insert(number);
    }
    // More than 900 distinct values among 1000 draws.
    EXPECT_GT(seen.size(), 900u);
    std::string url = WebPageBridge::freshURL("profile/upload.jpg");
    EXPECT_EQ(url.rfind("profile/upload.jpg?q=", 0), 0u);
    // "profile/upload.jpg?q=" is 8 + 10 + 3 = 21 characters long, so everything from index 21 on
    // must be digits.
    EXPECT_EQ(url.find_first_not_of("0123456789", 21), std::string::npos) << url;
}
