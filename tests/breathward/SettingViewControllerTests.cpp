#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "SettingsTestSupport.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Button.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;
using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;

namespace {

// Password used by the account cases; tests search every console line for it, in clear and
// enciphered, to show that saving never echoes it.
const std::string kPassword = "Pa55-word!";

// Every helper dereferences setting, so openPage or openSettingsPage must run before any of them.
class SettingPageTest : public SettingsTest {
protected:
    // The console is cleared after opening, so the checks in a test see only the lines of its own
    // steps; the first test checks the opening's lines itself.
    void openPage() {
        launchWithStandIns();
        setting = openSettingsPage();
        ASSERT_NE(setting, nullptr);
        clearConsole();
    }
    // Gives the scripted engine of the opened page, where tests set answers, read the scripts it
    // ran and count finished loads.
    ScriptedWebEngine& settingPage() { return page(*setting->webView); }
    // The page answers the group's getJson with the text, and its save link is followed.
    void save(const std::string& link, const std::string& function, const std::string& answer) {
        // The answer must be set before the link is followed, because handling the link is what
        // calls the page's function; runPastTransition then lets any alert finish presenting.
        settingPage().setAnswer(function, ScriptValue{answer});
        followLink(*setting->webView, link);
        runPastTransition();
    }
    // The SMTP account is the page's second group, so its save asks getJson2.
    void saveMail(const std::string& answer) {
        save("brw.app://save-setting-mail", "getJson2", answer);
    }
    // Returns a default Value when the page got nothing through that function, so a missing call
    // fails the comparison instead of dereferencing an empty result.
    platform::json::Value sent(const std::string& function) {
        auto data = pageData(*setting->webView, function);
        return data ? *data : platform::json::Value();
    }
    // The button above the page that leads to the mail settings menu.
    std::shared_ptr<Button> mailSettingsButton() {
        // Returns the first Button among the controller's direct subviews, or null; the mail
        // button test also checks its title, so a different first button would be caught.
        for (const auto& view : setting->view()->subviews()) {
            if (auto button = std::dynamic_pointer_cast<Button>(view)) return button;
        }
        return nullptr;
    }

    // Null until a page is opened; reassigned when a test opens the page again.
    std::shared_ptr<SettingViewController> setting;
};

}  // namespace

// ---- The page and its sample values ----

TEST_F(SettingPageTest, TheHomePageOpensItAndEveryGroupGetsTheSampleValues) {
    // Opens without openPage so the console still holds the opening's own lines, checked below.
    launchWithStandIns();
    setting = openSettingsPage();
    ASSERT_NE(setting, nullptr);
    // The settings screen sits on Home, hides the navigation bar and the status bar, and its web
    // view does not bounce.
    EXPECT_EQ(stackNames(), (Names{"Home", "Setting"}));
    EXPECT_TRUE(port.navigationController()->isNavigationBarHidden());
    EXPECT_TRUE(setting->prefersStatusBarHidden());
    EXPECT_FALSE(setting->webView->scrollView().bounces());
    // The page loads from tmp/www under the home path, and read access is granted to that same
    // file URL.
    std::string url = fileURLFromPath(homePath() + "/tmp/www/setting.html").value();
    EXPECT_EQ(setting->webView->url(), url);
    EXPECT_EQ(settingPage().readAccessURL(), url);

    EXPECT_EQ(sent("setJson1"), (platform::json::Value{{"language", "en"}, {"theme", "white"}}));
    // The mail group takes the sender address as both address and user name, the placeholder as
    // password and the SMTP host as server from the settings text; tls "1" and port "465" are not
    // in that text.
    EXPECT_EQ(sent("setJson2"), (platform::json::Value{{"mailAddress", "kiosk@mail.test"},
                                                       {"userName", "kiosk@mail.test"},
                                                       {"password", "xxxxxx"},
                                                       {"smtpServer", "relay.mail.test"},
                                                       {"tls", "1"},
                                                       {"port", "465"}}));
    // The measurement and alert groups both receive the same three sample recipients.
    platform::json::Value recipients = {
        {"mail1", "first@mail.test"}, {"mail2", "second@mail.test"}, {"mail3", "third@mail.test"}};
    EXPECT_EQ(sent("setJson3"), recipients);
    EXPECT_EQ(sent("setJson4"), recipients);

    // One line per call, in the order of the groups, each with its own label.
    const auto& scripts = settingPage().scripts();
    // The four setJson calls are the last four scripts run, so at least four must exist.
    ASSERT_GE(scripts.size(), 4u);
    Lines calls(scripts.end() - 4, scripts.end());
    // First comes the followed link's line, then one line per group labelled jsAction, jsAction2,
    // jsAction3, jsAction4, each echoing the exact script run.
    Lines expected = {"link:brw.app://setting", "jsAction: " + calls[0], "jsAction2: " + calls[1],
                      "jsAction3: " + calls[2], "jsAction4: " + calls[3]};
    EXPECT_EQ(consoleLines(), expected);
    // Each script is the function name, the sent data's dump in parentheses and a semicolon; for
    // example, group 3 runs setJson3 with the three recipients.
    for (int group = 1; group <= 4; ++group) {
        std::string function = "setJson" + std::to_string(group);
        EXPECT_EQ(calls[group - 1], function + "(" + sent(function).dump() + ");");
    }
}

// Ending the web process makes the view reload after kFirstReloadDelay and fill the four groups
// again with the same scripts in the same order.
TEST_F(SettingPageTest, AnEndedWebProcessGetsItsFourGroupsAgainInOrder) {
    openPage();
    const auto& scripts = settingPage().scripts();
    // Copied, not referenced, because scripts grows when the page reloads.
    const Lines filled(scripts.end() - 4, scripts.end());
    settingPage().terminateWebProcess();
    runFor(WebView::kFirstReloadDelay);
    // Four scripts from the first load plus four from the reload.
    ASSERT_GE(scripts.size(), 8u);
    EXPECT_EQ(Lines(scripts.end() - 4, scripts.end()), filled);
    // The console has the ended process's line only: the groups' lines were written once.
    ASSERT_EQ(consoleLines().size(), 1u);
    // The one line is the view's own report of the ended process.
    EXPECT_THAT(consoleLines()[0], testing::StartsWith("Error!: the web process of the page "));
}

// Saving stores AppSetting, yet the reopened page is filled from the settings-file samples, not
// from what defaults hold.
TEST_F(SettingPageTest, OpeningItAgainShowsTheSamplesNotWhatWasSaved) {
    openPage();
    save("brw.app://save-setting-app", "getJson1", R"({"language":"ja","theme":"dark"})");
    // The save's confirmation is dismissed before the home link is followed.
    ASSERT_TRUE(port.pressAlertButton("OK"));
    runPastTransition();
    // This link pops back to Home, so openSettingsPage can follow the home screen's settings link
    // again.
    followLink(*setting->webView, "brw.app://home");
    setting = openSettingsPage();
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(stored("AppSetting"), R"({"language":"ja","theme":"dark"})");
    EXPECT_EQ(sent("setJson1"), (platform::json::Value{{"language", "en"}, {"theme", "white"}}));
}

// ---- The three savers that store the page's text as it came ----

namespace {

// One answer to a saver that keeps the page's text; message is the done alert's text when the
// answer is accepted.
struct TextSaveCase {
    const char* name;
    const char* link;
    const char* function;
    std::string answer;
    std::optional<std::string> key;  // none: nothing is stored and no alert shows
    std::string message;
};

// Runs the shared page fixture once per TextSaveCase.
class TextSavers : public SettingPageTest, public ::testing::WithParamInterface<TextSaveCase> {};

}  // namespace

TEST_P(TextSavers, StoreAnObjectOfTextsUnchangedAndConfirm) {
    const auto& c = GetParam();
    openPage();
    // Every key starts as "before", so a saver that writes the wrong key, or writes anything for a
    // rejected answer, shows in the loop below.
    for (const char* key : {"AppSetting", "ScanMailSetting", "AlertSetting"}) {
        defaults().set(key, "before");
    }
    save(c.link, c.function, c.answer);

    // The console gets the link, the getJson call and the raw answer, then the parser's
    // description when the text is not JSON, or the compact form when it is accepted. JSON that is
    // rejected, such as an array or a number member, adds no fourth line.
    Lines expected = {std::string("link:") + c.link, std::string(c.function) + "();", c.answer};
    std::string parseError;
    auto value = platform::json::parse(c.answer, platform::json::Reading::noOptions, &parseError);
    if (!value) {
        expected.push_back(parseError);
    } else if (c.key) {
        expected.push_back(platform::json::writeCompact(*value));
    }
    EXPECT_EQ(consoleLines(), expected);

    for (const char* key : {"AppSetting", "ScanMailSetting", "AlertSetting"}) {
        // An accepted answer is stored byte for byte; for example the answer with spaces,
        // reordered members and an extra font member is kept with all of them, not in compact
        // form.
        EXPECT_EQ(stored(key), c.key == key ? c.answer : "before") << key;
    }
    if (c.key) {
        // The done alert has an empty title, the case's message and one OK button of default
        // style, presented as an alert.
        EXPECT_EQ(shownAlert(), doneAlert(c.message));
        EXPECT_EQ(frontAlert()->action("OK")->style(), AlertActionStyle::defaultStyle);
        EXPECT_EQ(frontAlert()->preferredStyle(), AlertControllerStyle::alert);
        ASSERT_TRUE(port.pressAlertButton("OK"));
        // After OK the alert is gone and the settings screen stays on top.
        runPastTransition();
        EXPECT_EQ(frontAlert(), nullptr);
        EXPECT_EQ(stackNames(), (Names{"Home", "Setting"}));
    } else {
        EXPECT_EQ(shownAlert(), std::nullopt);
    }
}

// Each case's name field names its test. Objects whose members are all strings are accepted,
// including an empty object and an empty recipient. Bare text, an array, a number member or a null
// member is rejected.
INSTANTIATE_TEST_SUITE_P(
    Answers, TextSavers,
    ::testing::Values(
        TextSaveCase{"app_empty_object", "brw.app://save-setting-app", "getJson1", "{}",
                     "AppSetting", "App Setting successful"},
        TextSaveCase{"app_kept_with_its_order_spacing_and_extra_members",
                     "brw.app://save-setting-app", "getJson1",
                     R"({ "theme" : "dark", "language":"ja", "font":"large" })", "AppSetting",
                     "App Setting successful"},
        TextSaveCase{"measurement_writes_only_its_key", "brw.app://save-setting-measurement",
                     "getJson3", R"({"mail1":"a@b.test","mail2":"","mail3":"c@d.test"})",
                     "ScanMailSetting", "Measurement Mail Setting successful"},
        TextSaveCase{"alert_writes_only_its_key", "brw.app://save-setting-alert", "getJson4",
                     R"({"mail1":"a@b.test","mail2":"","mail3":"","extra":"kept"})", "AlertSetting",
                     "Alert Mail Setting successful"},
        TextSaveCase{"not_json", "brw.app://save-setting-app", "getJson1", "{language", {}, ""},
        TextSaveCase{"bare_text_is_not_an_object",
                     "brw.app://save-setting-alert",
                     "getJson4",
                     R"("a@b.test")",
                     {},
                     ""},
        TextSaveCase{"a_number_member",
                     "brw.app://save-setting-measurement",
                     "getJson3",
                     R"({"mail1":"a@b.test","mail2":2})",
                     {},
                     ""},
        TextSaveCase{"a_null_member",
                     "brw.app://save-setting-alert",
                     "getJson4",
                     R"({"mail1":null})",
                     {},
                     ""},
        TextSaveCase{
            "an_array", "brw.app://save-setting-app", "getJson1", R"(["en","white"])", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Results that are not strings make none of the four saves write anything but the link and the
// call: no alert and no stored key.
TEST_F(SettingPageTest, AnswersThatAreNotTextsDoNothing) {
    openPage();
    const std::pair<const char*, const char*> saves[] = {
        {"brw.app://save-setting-app", "getJson1"},
        {"brw.app://save-setting-mail", "getJson2"},
        {"brw.app://save-setting-measurement", "getJson3"},
        {"brw.app://save-setting-alert", "getJson4"}};
    // The answers are a number, an object, an empty value and an error, and each is tried on every
    // save link.
    for (const auto& answer :
         {ScriptResult(ScriptValue{465.0}),
          ScriptResult(ScriptValue{ScriptObject{R"({"language":"en"})"}}),
          ScriptResult(ScriptValue{}), ScriptResult(platform::Error{699, "TypeError"})}) {
        for (const auto& [link, function] : saves) {
            settingPage().setAnswer(function, answer);
            followLink(*setting->webView, link);
            runPastTransition();
            EXPECT_EQ(consoleLines(),
                      (Lines{std::string("link:") + link, std::string(function) + "();"}));
            EXPECT_EQ(shownAlert(), std::nullopt);
            clearConsole();
        }
    }
    // PasswordSetting is checked because the mail save writes it as well; no key was preset, so
    // every key must still be absent.
    for (const char* key :
         {"AppSetting", "SmtpMailSetting", "PasswordSetting", "ScanMailSetting", "AlertSetting"}) {
        EXPECT_FALSE(stored(key)) << key;
    }
}

// Both links are followed before any transition runs; each save still writes its own answer to its
// own key.
TEST_F(SettingPageTest, TwoSavesInARowEachWriteTheirOwnKey) {
    openPage();
    settingPage().setAnswer("getJson3", ScriptValue{std::string(R"({"mail1":"m@b.test"})")});
    settingPage().setAnswer("getJson4", ScriptValue{std::string(R"({"mail1":"a@b.test"})")});
    ASSERT_TRUE(port.followLink(*setting->webView, "brw.app://save-setting-measurement"));
    ASSERT_TRUE(port.followLink(*setting->webView, "brw.app://save-setting-alert"));
    runPastTransition();
    EXPECT_EQ(stored("ScanMailSetting"), R"({"mail1":"m@b.test"})");
    EXPECT_EQ(stored("AlertSetting"), R"({"mail1":"a@b.test"})");
}

// ---- The SMTP account ----

namespace {

// Builds the full account, then applies changes and removals. For example, accountWith({{"port",
// ""}}) is the full account with an empty port. The result serves both as the page's answer and as
// the expected stored value.
platform::json::Value accountWith(
    std::initializer_list<std::pair<std::string, std::string>> changes,
    std::initializer_list<std::string> removed = {}) {
    platform::json::Value account = {
        {"mailAddress", "kiosk@mail.test"}, {"userName", "kiosk"}, {"password", kPassword},
        {"smtpServer", "relay.mail.test"},  {"tls", "tls"},        {"port", "465"}};
    for (const auto& [key, value] : changes) account[key] = value;
    for (const auto& key : removed) account.erase(key);
    return account;
}

// message empty means the account passes and is stored; otherwise it is the Error alert's text.
struct MailCheckCase {
    const char* name;
    platform::json::Value answer;
    std::string message;  // of the "Error" alert; empty: the account is stored
};

// Runs the shared page fixture once per MailCheckCase.
class MailChecks : public SettingPageTest, public ::testing::WithParamInterface<MailCheckCase> {};

}  // namespace

TEST_P(MailChecks, TheFirstMemberThatIsThereAndEmptyStopsTheSave) {
    const auto& c = GetParam();
    openPage();
    // Both keys are preset, so a rejected account can be seen to leave them unchanged.
    defaults().set("SmtpMailSetting", "before");
    defaults().set("PasswordSetting", "before");
    saveMail(c.answer.dump());

    // Whether or not the account passes, the third console line is the answer without its password
    // in compact form.
    auto account = c.answer;
    account.erase("password");
    EXPECT_EQ(consoleLines(), (Lines{"link:brw.app://save-setting-mail", "getJson2();",
                                     platform::json::writeCompact(account)}));
    expectNotOnConsole(kPassword);
    // A rejected account shows the Error alert with the case's message and changes neither key.
    if (!c.message.empty()) {
        EXPECT_EQ(shownAlert(), errorAlert(c.message));
        EXPECT_EQ(stored("SmtpMailSetting"), "before");
        EXPECT_EQ(stored("PasswordSetting"), "before");
        return;
    }
    EXPECT_EQ(shownAlert(), doneAlert("Mail Setting successful"));
    // A passing account is stored without the password in compact form; the password goes to
    // PasswordSetting enciphered and deciphers to what was sent.
    auto storedAccount = platform::json::parse(stored("SmtpMailSetting").value_or(""));
    ASSERT_TRUE(storedAccount);
    EXPECT_EQ(*storedAccount, account);
    EXPECT_EQ(stored("SmtpMailSetting"), platform::json::writeCompact(account));
    EXPECT_EQ(storedPassword(), c.answer["password"]);
}

// With address and server both empty, the address is named first. A member that is missing, or
// holds a space, passes. The address format is not checked on this path, extra members are kept,
// and a non-ASCII password survives the round trip through the cipher.
INSTANTIATE_TEST_SUITE_P(
    Accounts, MailChecks,
    ::testing::Values(
        MailCheckCase{"all_filled", accountWith({}), ""},
        MailCheckCase{"address_and_server_empty_names_the_address",
                      accountWith({{"mailAddress", ""}, {"smtpServer", ""}}),
                      "Please input Mail Address"},
        MailCheckCase{"server_empty", accountWith({{"smtpServer", ""}}),
                      "Please input Smtp Server"},
        MailCheckCase{"port_empty", accountWith({{"port", ""}}), "Please input Port"},
        MailCheckCase{"account_empty", accountWith({{"userName", ""}}), "Please input Account"},
        MailCheckCase{"password_empty", accountWith({{"password", ""}}), "Please input Password"},
        MailCheckCase{"tls_empty", accountWith({{"tls", ""}}), "Please input tls"},
        MailCheckCase{"port_missing_passes", accountWith({}, {"port"}), ""},
        MailCheckCase{"a_blank_port_passes_unchecked", accountWith({{"port", " "}}), ""},
        MailCheckCase{"an_address_is_not_checked_here", accountWith({{"mailAddress", "no at"}}),
                      ""},
        MailCheckCase{"extra_members_are_kept", accountWith({{"note", "front desk"}}), ""},
        MailCheckCase{"a_non_ascii_password", accountWith({{"password", "パスワード-16bytes"}}),
                      ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With no password member, PasswordSetting keeps its earlier enciphered text while the account is
// still stored and confirmed.
TEST_F(SettingPageTest, WithoutAPasswordMemberTheStoredPasswordStays) {
    openPage();
    auto previous = encipher("old password");
    ASSERT_TRUE(previous);
    defaults().set("PasswordSetting", *previous);
    saveMail(accountWith({}, {"password"}).dump());
    EXPECT_EQ(shownAlert(), doneAlert("Mail Setting successful"));
    EXPECT_EQ(stored("PasswordSetting"), previous);
    EXPECT_EQ(stored("SmtpMailSetting"),
              platform::json::writeCompact(accountWith({}, {"password"})));
}

TEST_F(SettingPageTest, AMailAnswerThatIsNotJsonIsNotEchoed) {
    openPage();
    // Cut-off JSON that holds the password: the console gets only the parser's description, and
    // that must not contain the password either.
    std::string answer = R"({"password":")" + kPassword + R"(","port":)";
    saveMail(answer);
    std::string description;
    // Parsing the same text here gives the same description the saver wrote.
    ASSERT_FALSE(platform::json::parse(answer, platform::json::Reading::noOptions, &description));
    EXPECT_EQ(consoleLines(),
              (Lines{"link:brw.app://save-setting-mail", "getJson2();", description}));
    expectNotOnConsole(kPassword);
    EXPECT_EQ(shownAlert(), std::nullopt);
    EXPECT_FALSE(stored("SmtpMailSetting"));
}

// A number member rejects the account without even writing its console line, and without storing
// either key or alerting.
TEST_F(SettingPageTest, AMailAnswerWithANonTextMemberStoresNothing) {
    openPage();
    auto answer = accountWith({});
    answer["port"] = 465;
    saveMail(answer.dump());
    EXPECT_EQ(consoleLines(), (Lines{"link:brw.app://save-setting-mail", "getJson2();"}));
    EXPECT_EQ(shownAlert(), std::nullopt);
    EXPECT_FALSE(stored("SmtpMailSetting"));
    EXPECT_FALSE(stored("PasswordSetting"));
}

// With the settings storage read-only, each save shows unwrittenSettingsAlert and leaves every key
// as it was; the test is skipped when no read-only mount can be made.
TEST_F(SettingPageTest, ASaveThatCannotBeWrittenSaysWhyAndKeepsTheStoredValues) {
    openPage();
    const std::string account = accountWith({}).dump();
    const std::pair<const char*, const char*> saves[] = {
        {"brw.app://save-setting-app", "getJson1"},
        {"brw.app://save-setting-mail", "getJson2"},
        {"brw.app://save-setting-measurement", "getJson3"},
        {"brw.app://save-setting-alert", "getJson4"}};
    const char* keys[] = {"AppSetting", "SmtpMailSetting", "PasswordSetting", "ScanMailSetting",
                          "AlertSetting"};
    // The keys are preset before the storage becomes read-only, since writes fail afterwards.
    for (const char* key : keys) defaults().set(key, "before");
    auto readOnly = readOnlySettings();
    if (!readOnly->isMounted()) GTEST_SKIP() << "no read-only mount: " << readOnly->problem();
    for (const auto& [link, function] : saves) {
        SCOPED_TRACE(link);
        // The mail save gets a full account so that it passes its checks and reaches the write;
        // the other saves get a short text object.
        save(link, function, std::string(function) == "getJson2" ? account : R"({"mail1":""})");
        EXPECT_EQ(shownAlert(), unwrittenSettingsAlert());
        // Each round's alert is dismissed before the next save.
        ASSERT_TRUE(port.pressAlertButton("OK"));
        runPastTransition();
        for (const char* key : keys) EXPECT_EQ(stored(key), "before") << key;
    }
}

namespace {

// Adds cipher settings whose key is too short to make an AES cipher, so enciphering the password
// fails.
class BrokenCipherSettingPageTest : public SettingPageTest {
protected:
    std::string settingsText() const override {
        return SettingPageTest::settingsText() + kUnusableCipherSettings;
    }
};

}  // namespace

// The account is still stored and confirmed, but PasswordSetting keeps "kept" and no console line
// holds the password.
TEST_F(BrokenCipherSettingPageTest, APasswordThatCannotBeEncipheredLeavesTheStoredOne) {
    openPage();
    defaults().set("PasswordSetting", "kept");
    saveMail(accountWith({}).dump());
    EXPECT_EQ(stored("PasswordSetting"), "kept");
    EXPECT_EQ(stored("SmtpMailSetting"),
              platform::json::writeCompact(accountWith({}, {"password"})));
    EXPECT_EQ(shownAlert(), doneAlert("Mail Setting successful"));
    for (const auto& line : consoleLines()) EXPECT_EQ(line.find(kPassword), std::string::npos);
}

// ---- Links ----

TEST_F(SettingPageTest, LinksWithoutAnActionOnlyWriteTheirLine) {
    openPage();
    // Baselines: none of these links may reload the page or run a script.
    int loads = settingPage().finishedLoadCount();
    std::size_t scripts = settingPage().scripts().size();
    // Only exact links act: a trailing slash or upper case makes them idle, as do the settings
    // link, the test links and a web URL. Each idle link is cancelled, writes only its line, and
    // leaves the stack and alerts alone.
    for (const char* link :
         {"brw.app://setting", "brw.app://test-setting-measurement", "brw.app://test-setting-alert",
          "brw.app://home/", "brw.app://SAVE-SETTING-APP", "https://example.com/"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(followLink(*setting->webView, link), ScriptedWebEngine::Outcome::cancelled);
        runPastTransition();
        EXPECT_EQ(consoleLines(), Lines{std::string("link:") + link});
        EXPECT_EQ(stackNames(), (Names{"Home", "Setting"}));
        EXPECT_EQ(shownAlert(), std::nullopt);
        clearConsole();
    }
    EXPECT_EQ(settingPage().finishedLoadCount(), loads);
    EXPECT_EQ(settingPage().scripts().size(), scripts);
}

TEST_F(SettingPageTest, HomeHistoryAndUserLeaveThroughTheHomeScreen) {
    // The page is opened afresh for each case, since each link leaves it.
    launchWithStandIns();
    const std::pair<const char*, Names> cases[] = {
        {"brw.app://home", {"Home"}},
        {"brw.app://history", {"Home", "History"}},
        {"brw.app://user", {"Home", "UserRegistration"}},
    };
    for (const auto& [link, names] : cases) {
        SCOPED_TRACE(link);
        setting = openSettingsPage();
        ASSERT_NE(setting, nullptr);
        followLink(*setting->webView, link);
        EXPECT_EQ(stackNames(), names);
        EXPECT_FALSE(port.transitions().back().animated);
        // Returning to the root before the next case; runFor(0) lets the pop settle.
        port.navigationController()->popToRootViewController(false);
        runFor(0);
    }
}

// ---- The way to the mail settings menu ----

TEST_F(SettingPageTest, ItsMailButtonOpensTheMailSettingsMenuAndBackReloadsThePage) {
    openPage();
    auto button = mailSettingsButton();
    ASSERT_NE(button, nullptr);
    EXPECT_NE(button->title().find("メール設定"), std::string::npos);
    // Baseline for the reload that the return from the menu causes.
    int loads = settingPage().finishedLoadCount();

    // Tapping pushes the mail menu with animation and shows the navigation bar.
    ASSERT_TRUE(port.tap(*button));
    runPastTransition();
    EXPECT_EQ(stackNames(), (Names{"Home", "Setting", "MailSetting"}));
    EXPECT_TRUE(port.transitions().back().animated);
    EXPECT_FALSE(port.navigationController()->isNavigationBarHidden());

    // Going back hides the bar again and reloads the page exactly once.
    ASSERT_TRUE(port.tapBackButton());
    runPastTransition();
    EXPECT_EQ(stackNames(), (Names{"Home", "Setting"}));
    EXPECT_TRUE(port.navigationController()->isNavigationBarHidden());
    EXPECT_EQ(settingPage().finishedLoadCount(), loads + 1);
}
