#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Button.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;
using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;

namespace {

// The texts of the five fields in field order: textField1 through textField5 hold address, server,
// port, account and password.
struct Entries {
    std::string address;
    std::string server;
    std::string port;
    std::string account;
    std::string password;
};

// Passes every check; each check case changes one member of it.
const Entries kGood{"kiosk@mail.test", "relay.mail.test", "587", "kiosk", "Pa55-word!"};

class SmtpTest : public SettingsTest {
protected:
    // The console is cleared after the push, so tests see only their own steps' lines.
    void openScreen() {
        launchWithStandIns();
        smtp = pushScene<SmtpSettingViewController>("SmtpSetting");
        ASSERT_NE(smtp, nullptr);
        clearConsole();
    }
    std::vector<TextField*> fields() const {
        return {smtp->textField1.get(), smtp->textField2.get(), smtp->textField3.get(),
                smtp->textField4.get(), smtp->textField5.get()};
    }
    Entries shown() const {
        return {smtp->textField1->text(), smtp->textField2->text(), smtp->textField3->text(),
                smtp->textField4->text(), smtp->textField5->text()};
    }
    // Types each entry into its empty field, as a person would.
    void type(const Entries& entries) {
        const std::string* texts[] = {&entries.address, &entries.server, &entries.port,
                                      &entries.account, &entries.password};
        auto targets = fields();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            // Empty entries are skipped and their fields stay blank, so an all-empty Entries types
            // nothing at all.
            if (texts[i]->empty()) continue;
            ASSERT_TRUE(port.typeText(*targets[i], *texts[i])) << i;
        }
    }
    // The console is cleared first, so only the update's own lines are checked.
    void update() {
        clearConsole();
        ASSERT_TRUE(port.tap(*updateButton()));
        runPastTransition();
    }
    std::shared_ptr<Button> updateButton() const {
        // The first Button among the content view's subviews is taken as the update button.
        for (const auto& view : smtp->vwContent->subviews()) {
            if (auto button = std::dynamic_pointer_cast<Button>(view)) return button;
        }
        return nullptr;
    }
    // The screen appears again: another screen is pushed over it and popped.
    void appearAgain() {
        registerStandIn("Over");
        port.navigationController()->pushViewController(
            Storyboard("Main").instantiateViewController("Over"), false);
        port.navigationController()->popViewController(false);
        runFor(0);
    }
    // The encoding this screen stores for an account with the given tls text; the password is not
    // part of it.
    static std::string encoded(const Entries& entries, const std::string& tls) {
        return MailSetting{entries.address, entries.server, entries.port, entries.account, tls}
            .encode();
    }

    std::shared_ptr<SmtpSettingViewController> smtp;
};

}  // namespace

TEST_F(SmtpTest, ItsTitleLookAndHiddenPassword) {
    openScreen();
    // The title, corners and border are compared as literal values.
    EXPECT_EQ(smtp->title(), "電子メール (SMTPサーバの設定)");
    EXPECT_EQ(smtp->vwHeader->layer().cornerRadius(), 10);
    // The header rounds only its two top corners, while the content rounds all four and has a
    // 1-point dark gray border.
    EXPECT_EQ(smtp->vwHeader->layer().maskedCorners(), CornerMask::minXMinY | CornerMask::maxXMinY);
    EXPECT_EQ(smtp->vwContent->layer().cornerRadius(), 10);
    EXPECT_EQ(smtp->vwContent->layer().maskedCorners(), CornerMask::all);
    EXPECT_EQ(smtp->vwContent->layer().borderWidth(), 1);
    EXPECT_EQ(smtp->vwContent->layer().borderColor(), Color::darkGray());
    EXPECT_EQ(smtp->segTLS->titleTextAttributes().font, Font::system(28));
    // The password field hides what is typed.
    EXPECT_TRUE(smtp->textField5->isSecureTextEntry());
    for (auto* field : fields()) EXPECT_TRUE(port.isOnScreen(*field));
    // The same two choices as on the settings page.
    EXPECT_EQ(smtp->segTLS->titleForSegment(0), "SSL/TLS");
    EXPECT_EQ(smtp->segTLS->titleForSegment(1), "STARTTLS");
}

// ---- The checks of the update button, in their order ----

namespace {

// message empty means the entries pass and are stored; otherwise it is the Error alert's text.
struct CheckCase {
    const char* name;
    Entries entries;
    std::string message;  // of the "Error" alert; empty: stored
};

// Copies kGood and replaces one member through a pointer to member. For example,
// with("port_empty", &Entries::port, "", kNoPort) is kGood with an empty port.
CheckCase with(const char* name, std::string Entries::*field, std::string value,
               std::string message) {
    Entries entries = kGood;
    entries.*field = std::move(value);
    return {name, entries, std::move(message)};
}

// Each check's alert text, compared exactly.
const std::string kNoAddress = "メールアドレスを入力してください。";
const std::string kBadAddress = "メールアドレスが正しくありません";
const std::string kNoServer = "送信メールサーバを入力してください。";
const std::string kNoPort = "ポートを入力してください。";
const std::string kBadPort = "ポートは数値を入力してください。";
const std::string kNoAccount = "アカウントを入力してください。";
const std::string kNoPassword = "パスワードを入力してください。";

class UpdateChecks : public SmtpTest, public ::testing::WithParamInterface<CheckCase> {};

}  // namespace

TEST_P(UpdateChecks, TheFirstFailingCheckShowsItsAlertAndStoresNothing) {
    const auto& c = GetParam();
    openScreen();
    // Both keys are preset, so a failing check can be seen to leave them unchanged.
    defaults().set("SmtpMailSetting", "before");
    defaults().set("PasswordSetting", "before");
    type(c.entries);
    update();

    if (!c.message.empty()) {
        EXPECT_EQ(shownAlert(), errorAlert(c.message));
        EXPECT_EQ(frontAlert()->preferredStyle(), AlertControllerStyle::alert);
        EXPECT_EQ(frontAlert()->action("OK")->style(), AlertActionStyle::defaultStyle);
        EXPECT_TRUE(port.transitions().back().animated);
        // Of the failing checks, only the check that the port is a number writes a console line.
        EXPECT_EQ(consoleLines(), c.message == kBadPort ? Lines{"No Number"} : Lines{});
        EXPECT_EQ(stored("SmtpMailSetting"), "before");
        EXPECT_EQ(stored("PasswordSetting"), "before");
        // After OK the alert is gone and the fields keep what was typed.
        ASSERT_TRUE(port.pressAlertButton("OK"));
        runPastTransition();
        EXPECT_EQ(frontAlert(), nullptr);
        EXPECT_EQ(shown().address, c.entries.address) << "the fields stay as typed";
        return;
    }
    // Stored as typed, with nothing trimmed, and no confirmation.
    EXPECT_EQ(shownAlert(), std::nullopt);
    // Segment 0 is the default, so the stored and logged text carries tls "tls".
    EXPECT_EQ(stored("SmtpMailSetting"), encoded(c.entries, "tls"));
    EXPECT_EQ(consoleLines(), Lines{encoded(c.entries, "tls")});
    EXPECT_EQ(storedPassword(), c.entries.password);
    // The password is stored only enciphered and appears on no console line.
    expectNotOnConsole(c.entries.password);
    EXPECT_EQ(stackNames().back(), "SmtpSetting");
}

// All-empty entries name the address first. In these cases an address needs an @ and no space or
// non-ASCII letter. Its final part must be 2 to 64 letters, and plus, percent, underscore and
// hyphen are allowed. Server and account only need to be non-empty, so spaces pass. A port fails
// with a letter, a leading space or a minus sign, but full-width digits pass.
INSTANTIATE_TEST_SUITE_P(
    Entries, UpdateChecks,
    ::testing::Values(
        CheckCase{"all_empty_names_the_address", {}, kNoAddress}, CheckCase{"good", kGood, ""},
        with("address_without_at", &Entries::address, "kiosk.mail.test", kBadAddress),
        with("address_with_a_space", &Entries::address, "kio sk@mail.test", kBadAddress),
        with("address_with_a_non_ascii_letter", &Entries::address, "kïosk@mail.test", kBadAddress),
        with("address_ending_in_one_letter", &Entries::address, "kiosk@mail.t", kBadAddress),
        with("address_ending_in_two_letters", &Entries::address, "kiosk@mail.jp", ""),
        with("address_ending_in_64_letters", &Entries::address,
             "kiosk@mail." + std::string(64, 'a'), ""),
        with("address_ending_in_65_letters", &Entries::address,
             "kiosk@mail." + std::string(65, 'a'), kBadAddress),
        with("address_with_a_leading_space", &Entries::address, " kiosk@mail.test", kBadAddress),
        with("address_with_a_trailing_space", &Entries::address, "kiosk@mail.test ", kBadAddress),
        with("address_with_plus_and_percent", &Entries::address, "a.b_c%d+e-f@x-y.mail.test", ""),
        with("server_empty", &Entries::server, "", kNoServer),
        with("server_of_one_space_is_stored", &Entries::server, " ", ""),
        with("port_empty", &Entries::port, "", kNoPort),
        with("port_with_a_letter", &Entries::port, "46a", kBadPort),
        with("port_with_a_leading_space", &Entries::port, " 465", kBadPort),
        with("port_negative", &Entries::port, "-25", kBadPort),
        with("port_in_full_width_digits", &Entries::port, "４６５", ""),
        with("account_empty", &Entries::account, "", kNoAccount),
        with("account_of_spaces", &Entries::account, "  ", ""),
        with("password_empty", &Entries::password, "", kNoPassword),
        with("password_not_ascii", &Entries::password, "パスワード", "")),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmtpTest, TheSecondSegmentStoresStartTls) {
    openScreen();
    type(kGood);
    ASSERT_TRUE(port.chooseSegment(*smtp->segTLS, 1));
    update();
    // The stored object has exactly five text members, no password, and tls "starttls" for segment
    // 1.
    auto account = platform::json::parseTextObject(stored("SmtpMailSetting").value_or(""));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->size(), 5u);
    EXPECT_EQ(account->at("tls"), "starttls");
    EXPECT_EQ(account->count("password"), 0u);

    // Choosing segment 0 again stores "tls".
    ASSERT_TRUE(port.chooseSegment(*smtp->segTLS, 0));
    update();
    EXPECT_EQ(stored("SmtpMailSetting"), encoded(kGood, "tls"));
}

namespace {

// Adds cipher settings with which no cipher can be made, so enciphering the password fails.
class BrokenCipherSmtpTest : public SmtpTest {
protected:
    std::string settingsText() const override {
        return SmtpTest::settingsText() + kUnusableCipherSettings;
    }
};

}  // namespace

// The account is stored with no alert, PasswordSetting keeps "kept", and the password appears on
// no console line.
TEST_F(BrokenCipherSmtpTest, APasswordThatCannotBeEncipheredLeavesTheStoredOne) {
    openScreen();
    defaults().set("PasswordSetting", "kept");
    type(kGood);
    update();
    EXPECT_EQ(stored("SmtpMailSetting"), encoded(kGood, "tls"));
    EXPECT_EQ(stored("PasswordSetting"), "kept");
    EXPECT_EQ(shownAlert(), std::nullopt);
    for (const auto& line : consoleLines()) {
        EXPECT_EQ(line.find(kGood.password), std::string::npos) << line;
    }
}

TEST_F(SmtpTest, AnUpdateThatCannotBeWrittenSaysWhyAndKeepsTheStoredAccount) {
    openScreen();
    defaults().set("SmtpMailSetting", "before");
    defaults().set("PasswordSetting", "before");
    type(kGood);
    // The entries are typed first; the storage is read-only only when update runs.
    auto readOnly = readOnlySettings();
    if (!readOnly->isMounted()) GTEST_SKIP() << "no read-only mount: " << readOnly->problem();
    update();
    // The unwritten alert shows, both keys keep "before", and the password stays off the console.
    EXPECT_EQ(shownAlert(), unwrittenSettingsAlert());
    EXPECT_EQ(stored("SmtpMailSetting"), "before");
    EXPECT_EQ(stored("PasswordSetting"), "before");
    expectNotOnConsole(kGood.password);
}

// ---- What the screen shows when it appears ----

TEST_F(SmtpTest, WithNothingStoredTheFieldsStayEmpty) {
    // Pushed without openScreen, so the console still holds the loading line.
    launchWithStandIns();
    smtp = pushScene<SmtpSettingViewController>("SmtpSetting");
    ASSERT_NE(smtp, nullptr);
    // With no account stored, the screen writes "no data", leaves the fields empty and keeps
    // segment 0.
    EXPECT_EQ(consoleLines(), Lines{"no data"});
    EXPECT_EQ(shown().address, "");
    EXPECT_EQ(shown().password, "");
    EXPECT_EQ(smtp->segTLS->selectedSegmentIndex(), 0);
}

namespace {

// shown.password is not compared; the password loads from PasswordSetting, not from the account.
struct LoadCase {
    const char* name;
    std::string stored;
    Entries shown;
    int segment;  // the storyboard's 0, or 1 chosen before the screen appears again
    int shownSegment;
};

class StoredAccounts : public SmtpTest, public ::testing::WithParamInterface<LoadCase> {};

}  // namespace

TEST_P(StoredAccounts, FillTheFieldsEachTimeTheScreenAppears) {
    const auto& c = GetParam();
    openScreen();
    // A non-zero segment is chosen first, to show whether loading changes it.
    if (c.segment != 0) {
        ASSERT_TRUE(port.chooseSegment(*smtp->segTLS, c.segment));
    }
    defaults().set("SmtpMailSetting", c.stored);
    clearConsole();
    appearAgain();
    // Loading writes "jsonString:" followed by the stored text.
    EXPECT_EQ(consoleLines(), Lines{"jsonString:" + c.stored});
    EXPECT_EQ(shown().address, c.shown.address);
    EXPECT_EQ(shown().server, c.shown.server);
    EXPECT_EQ(shown().port, c.shown.port);
    EXPECT_EQ(shown().account, c.shown.account);
    EXPECT_EQ(smtp->segTLS->selectedSegmentIndex(), c.shownSegment);
}

// tls "tls" selects segment 0; "1", "starttls" and "TLS" select segment 1. A missing tls leaves
// the segment, while a missing port empties the port field. Extra members, other orders, blanks
// and an escaped @ are read.
INSTANTIATE_TEST_SUITE_P(
    Stored, StoredAccounts,
    ::testing::Values(
        LoadCase{
            "written_by_this_screen",
            R"({"mailAddress":"a@b.test","smtpServer":"s","port":"25","userName":"u","tls":"tls"})",
            {"a@b.test", "s", "25", "u", ""},
            1,
            0},
        LoadCase{
            "written_by_the_settings_page_with_tls_1",
            R"({"mailAddress":"a@b.test","port":"465","smtpServer":"s","tls":"1","userName":"u","note":"x"})",
            {"a@b.test", "s", "465", "u", ""},
            0,
            1},
        LoadCase{"other_order_and_blanks",
                 "{ \"tls\" : \"starttls\",\n \"userName\":\"u\", \"smtpServer\":\"s\", "
                 "\"mailAddress\":\"a\\u0040b.test\", \"port\":\"587\" }",
                 {"a@b.test", "s", "587", "u", ""},
                 0,
                 1},
        LoadCase{"without_tls_the_segment_stays",
                 R"({"mailAddress":"a@b.test","smtpServer":"s","port":"25","userName":"u"})",
                 {"a@b.test", "s", "25", "u", ""},
                 1,
                 1},
        LoadCase{"without_port_the_port_is_emptied",
                 R"({"mailAddress":"a@b.test","smtpServer":"s","userName":"u","tls":"TLS"})",
                 {"a@b.test", "s", "", "u", ""},
                 0,
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmtpTest, AnUnreadableAccountLeavesTheFieldsAsTheyAre) {
    openScreen();
    type(kGood);
    ASSERT_TRUE(port.chooseSegment(*smtp->segTLS, 1));
    // The cases are text that is not JSON, an array, and a number member. None changes the fields
    // or the segment.
    for (const std::string text :
         {"{mailAddress", R"(["a@b.test"])", R"({"mailAddress":"a@b.test","port":25})"}) {
        SCOPED_TRACE(text);
        defaults().set("SmtpMailSetting", text);
        clearConsole();
        appearAgain();
        Lines expected{"jsonString:" + text};
        std::string description;
        // A parse error's description is logged only when the text is not JSON; the other two
        // cases log just their jsonString line.
        if (!platform::json::parse(text, platform::json::Reading::noOptions, &description)) {
            expected.push_back(description);
        }
        EXPECT_EQ(consoleLines(), expected);
        EXPECT_EQ(shown().address, kGood.address);
        EXPECT_EQ(shown().port, kGood.port);
        EXPECT_EQ(smtp->segTLS->selectedSegmentIndex(), 1);
    }
}

TEST_F(SmtpTest, TheStoredPasswordShowsDecipheredAndNeverOnTheConsole) {
    openScreen();
    ASSERT_TRUE(port.typeText(*smtp->textField5, "typed"));

    // Text that does not decipher leaves the typed password in place.
    defaults().set("PasswordSetting", "abc");
    appearAgain();
    EXPECT_EQ(shown().password, "typed") << "what does not decipher changes nothing";

    // A valid ciphertext fills the field with the clear password, which appears on no console
    // line.
    defaults().set("PasswordSetting", encipher(kGood.password).value());
    clearConsole();
    appearAgain();
    EXPECT_EQ(shown().password, kGood.password);
    expectNotOnConsole(kGood.password);

    // With the key removed, the field keeps the last password shown.
    defaults().remove("PasswordSetting");
    appearAgain();
    EXPECT_EQ(shown().password, kGood.password);
}

// ---- From the settings page to this screen and back ----

TEST_F(SmtpTest, AnAccountSavedOnTheSettingsPageShowsHereAndSavesInThisScreensForm) {
    launchWithStandIns();
    auto setting = openSettingsPage();
    ASSERT_NE(setting, nullptr);
    std::string answer =
        R"({"mailAddress":"desk@mail.test","userName":"desk","password":"Pa55-word!",)"
        R"("smtpServer":"relay.mail.test","tls":"tls","port":"465","note":"front"})";
    // The page stores this account without its password but with the extra note member; the
    // password is stored enciphered.
    page(*setting->webView).setAnswer("getJson2", ScriptValue{answer});
    followLink(*setting->webView, "brw.app://save-setting-mail");
    runPastTransition();
    // The page's confirmation is dismissed before leaving.
    ASSERT_TRUE(port.pressAlertButton("OK"));
    runPastTransition();

    // The way a person takes: the page's mail button, then the menu's SMTP button.
    std::shared_ptr<Button> mailButton;
    // Unlike mailSettingsButton, this keeps the last Button found.
    for (const auto& view : setting->view()->subviews()) {
        if (auto button = std::dynamic_pointer_cast<Button>(view)) mailButton = button;
    }
    ASSERT_NE(mailButton, nullptr);
    ASSERT_TRUE(port.tap(*mailButton));
    runPastTransition();
    auto menu = topScreen<MailSettingViewController>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(port.tap(*menu->buttonEmail));
    runPastTransition();
    smtp = topScreen<SmtpSettingViewController>();
    ASSERT_NE(smtp, nullptr);
    EXPECT_EQ(stackNames(), (Names{"Home", "Setting", "MailSetting", "SmtpSetting"}));

    // The fields come from the page's account and the deciphered password, and tls "tls" selects
    // segment 0.
    Entries expected{"desk@mail.test", "relay.mail.test", "465", "desk", "Pa55-word!"};
    EXPECT_EQ(shown().address, expected.address);
    EXPECT_EQ(shown().server, expected.server);
    EXPECT_EQ(shown().port, expected.port);
    EXPECT_EQ(shown().account, expected.account);
    EXPECT_EQ(shown().password, expected.password);
    EXPECT_EQ(smtp->segTLS->selectedSegmentIndex(), 0);

    // Updating stores this screen's encoding, which leaves out the note member, and enciphers the
    // password again.
    update();
    EXPECT_EQ(stored("SmtpMailSetting"), encoded(expected, "tls"));
    EXPECT_EQ(storedPassword(), expected.password);
}
