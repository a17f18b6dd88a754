/*
 * Exercises the two recipient-list screens, each test running once per entry of kRecipientScreens,
 * through a fixture that opens a screen, types into its three fields and taps its buttons. One
 * table of address cases is run against both the update button and the test-mail button, so the
 * two must keep the same check and the same field order. Other tests cover the JSON text stored
 * under the screen's own key: how it is laid out, which texts fill the fields back, and that a
 * test mail never rewrites it. The rest cover the SMTP account a test mail reads first and the
 * progress alert shown while a send runs.
 */
#include <gtest/gtest.h>

#include "RecipientTestSupport.h"
#include "platform/foundation/Json.h"
#include "platform/ui/ActivityIndicatorView.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;
using Lines = std::vector<std::string>;
using Texts = std::vector<std::string>;

namespace {

// Fixture parameterised by screen kind only; the tests that also need a case table use their own
// fixtures, which pair a kind with a case.
class RecipientScreen : public RecipientScreenTest,
                        public ::testing::WithParamInterface<RecipientScreenKind> {};

}  // namespace

TEST_P(RecipientScreen, ShowsItsTitleAndPanels) {
    // openScreen launches the application only when no delegate exists yet, then pushes the screen
    // and clears the console, so console checks in a test see only what follows the push.
    auto screen = openScreen(GetParam());
    ASSERT_NE(screen, nullptr);
    // The storyboard identifier is also the settings key the screen reads and writes.
    EXPECT_EQ(screen->storedKey(), GetParam().identifier);
    EXPECT_EQ(screen->title(), GetParam().title);
    // The bar shows the title only because openScreen unhides it, as the mail menu does.
    EXPECT_EQ(port.navigationController()->navigationBar().title(), GetParam().title);
    EXPECT_TRUE(screen->prefersStatusBarHidden());

    // Only the header's two top corners are rounded, while the content panel is rounded on all
    // four and has a 1-point dark gray border.
    const Layer& header = screen->vwHeader->layer();
    EXPECT_EQ(header.cornerRadius(), 10.0);
    EXPECT_EQ(header.maskedCorners(), CornerMask::minXMinY | CornerMask::maxXMinY);
    const Layer& content = screen->vwContent->layer();
    EXPECT_EQ(content.cornerRadius(), 10.0);
    EXPECT_EQ(content.maskedCorners(), CornerMask::all);
    EXPECT_EQ(content.borderWidth(), 1.0);
    EXPECT_EQ(content.borderColor(), Color::darkGray());
    const std::vector<View*> controls = {screen->textField1.get(), screen->textField2.get(),
                                         screen->textField3.get(), screen->buttonUpdate.get(),
                                         screen->buttonTestMail.get()};
    // Each field and both buttons must be on screen, since the later tests type and tap on them
    // through the port.
    for (View* view : controls) EXPECT_TRUE(port.isOnScreen(*view));
}

// ---- The address check, shared by the update and the test mail ----

struct AddressCase {
    // Used as the suffix of the generated test name, so it must be unique within the table and
    // hold only letters, digits and underscores.
    const char* name;
    Texts fields;
    // When several fields fail, the expected message names only the lowest-numbered one.
    std::optional<std::string> message;  // none: accepted
};

// The cases fix the rule: an empty field is accepted, and the part before the at sign may hold
// plus, percent, underscore, periods and upper case. The final label must be 2 to 64 ASCII
// letters: "co" and 64 x pass, while "c", 65 x and "c0m" fail. Blanks at either end, a second
// address, non-ASCII letters and a full-width at sign are refused. In first_and_third_invalid both
// "a" and "c" fail, yet only field 1 is named.
const AddressCase kAddressCases[] = {
    {"all_empty", {"", "", ""}, std::nullopt},
    {"first_empty_second_valid", {"", "b@example.com", ""}, std::nullopt},
    {"three_valid", {"a@example.com", "b.c@mail.example.org", "d@example.jp"}, std::nullopt},
    {"plus_and_percent_before_at", {"a+tag%x@example.com", "", ""}, std::nullopt},
    {"two_periods_in_a_row", {"a..b@example..com", "", ""}, std::nullopt},
    {"upper_case_everywhere", {"A_B@EXAMPLE.COM", "", ""}, std::nullopt},
    {"final_label_of_2", {"a@example.co", "", ""}, std::nullopt},
    {"final_label_of_64", {"a@example." + std::string(64, 'x'), "", ""}, std::nullopt},
    {"final_label_of_65",
     {"a@example." + std::string(65, 'x'), "", ""},
     "送信先１のメールが正しくありません"},
    {"final_label_of_1", {"a@example.c", "", ""}, "送信先１のメールが正しくありません"},
    {"digit_in_final_label", {"a@example.c0m", "", ""}, "送信先１のメールが正しくありません"},
    {"underscore_after_at", {"a@ex_ample.com", "", ""}, "送信先１のメールが正しくありません"},
    {"leading_space", {" a@example.com", "", ""}, "送信先１のメールが正しくありません"},
    {"trailing_space", {"a@example.com ", "", ""}, "送信先１のメールが正しくありません"},
    {"two_addresses",
     {"a@example.com,b@example.com", "", ""},
     "送信先１のメールが正しくありません"},
    {"non_ascii_letter", {"ä@example.com", "", ""}, "送信先１のメールが正しくありません"},
    {"full_width_at", {"a＠example.com", "", ""}, "送信先１のメールが正しくありません"},
    {"no_at", {"example.com", "", ""}, "送信先１のメールが正しくありません"},
    {"second_invalid", {"a@example.com", "b@", ""}, "送信先２のメールが正しくありません"},
    {"third_invalid", {"", "", "c@example"}, "送信先３のメールが正しくありません"},
    {"first_and_third_invalid", {"a", "", "c"}, "送信先１のメールが正しくありません"},
};

// Runs every address case on every screen kind; the name lambda below joins the two into names
// such as AlertSetting_all_empty.
class AddressCheck
    : public RecipientScreenTest,
      public ::testing::WithParamInterface<std::tuple<RecipientScreenKind, AddressCase>> {};

// The update stores only what passes; what fails shows the first failing
// field's alert and stores nothing.
TEST_P(AddressCheck, UpdateStoresOnlyValidLists) {
    const auto& [kind, c] = GetParam();
    auto screen = openScreen(kind);
    ASSERT_NE(screen, nullptr);
    enterAll(*screen, c.fields[0], c.fields[1], c.fields[2]);
    // checkMailAddress returns true when a field is refused, and in that case it has already
    // presented the error alert, which must be dismissed before a button is tapped.
    EXPECT_EQ(screen->checkMailAddress(), c.message.has_value());
    if (c.message) pressOK();

    // The update must reach the same verdict on its own, since the check above stored nothing.
    tap(*screen->buttonUpdate);
    if (c.message) {
        EXPECT_EQ(shownAlert(), errorAlert(*c.message));
        // A refused list leaves the key absent rather than set to an empty text, and writes no
        // console line.
        EXPECT_FALSE(defaults().contains(kind.identifier));
        EXPECT_EQ(consoleLines(), Lines{});
    } else {
        EXPECT_EQ(shownAlert(), kUpdatedAlert);
        auto stored = defaults().string(kind.identifier);
        ASSERT_TRUE(stored);
        // The stored text must round-trip through Mails::decode to exactly the three typed fields,
        // empty ones included.
        auto mails = Mails::decode(*stored);
        ASSERT_TRUE(mails);
        EXPECT_EQ((Texts{mails->mail1, mails->mail2, mails->mail3}), c.fields);
        // On success the screen logs the stored text itself as its only console line.
        EXPECT_EQ(consoleLines(), Lines{*stored});
    }
}

// The test mail checks the fields the same way, before anything else: an
// accepted list goes on to the stored account (none here).
TEST_P(AddressCheck, TestMailChecksTheFieldsFirst) {
    const auto& [kind, c] = GetParam();
    auto screen = openScreen(kind);
    ASSERT_NE(screen, nullptr);
    enterAll(*screen, c.fields[0], c.fields[1], c.fields[2]);
    // Counting presentations shows that the tap presents exactly one thing: the field error or,
    // for an accepted list, the settings alert, with no progress alert before it.
    const int before = presentations();
    tap(*screen->buttonTestMail);
    // No SMTP account is stored in this fixture, so an accepted list gets no further than the
    // settings alert.
    EXPECT_EQ(shownAlert(), c.message ? errorAlert(*c.message) : kSettingsFailureAlert);
    EXPECT_EQ(presentations(), before + 1);
    // The button must still be enabled after either alert, so the user can press it again.
    EXPECT_TRUE(screen->buttonTestMail->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Fields, AddressCheck,
                         ::testing::Combine(::testing::ValuesIn(kRecipientScreens),
                                            ::testing::ValuesIn(kAddressCases)),
                         [](const auto& info) {
                             // Joins the kind's identifier and the case name, for example
                             // ScanMailSetting_no_at.
                             return std::string(std::get<0>(info.param).identifier) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST_P(RecipientScreen, AnUpdateThatCannotBeWrittenSaysWhyAndKeepsTheStoredList) {
    auto screen = openScreen(GetParam());
    ASSERT_NE(screen, nullptr);
    // Sets an earlier value under the key, so the test can show that a failed write keeps it.
    defaults().set(GetParam().identifier, "before");
    enterAll(*screen, "a@example.com", "", "");
    // The read-only settings are set up only after the key and the fields are in place, and the
    // handle is held across the tap; where no such mount can be made, the test is skipped rather
    // than failed.
    auto readOnly = readOnlySettings();
    if (!readOnly->isMounted()) GTEST_SKIP() << "no read-only mount: " << readOnly->problem();
    tap(*screen->buttonUpdate);
    EXPECT_EQ(shownAlert(), unwrittenSettingsAlert());
    // The key still holds the earlier "before" text, so a failed update neither clears it nor
    // writes part of the list.
    EXPECT_EQ(defaults().string(GetParam().identifier), "before");
}

TEST_P(RecipientScreen, OnceTheFirstFieldIsMendedTheNextPressNamesTheThird) {
    auto screen = openScreen(GetParam());
    ASSERT_NE(screen, nullptr);
    // Fields 1 and 3 are both invalid; each press names only the first refused field, so field 3
    // is reported only once field 1 passes.
    enterAll(*screen, "a", "", "c");
    tap(*screen->buttonUpdate);
    EXPECT_EQ(shownAlert(), errorAlert("送信先１のメールが正しくありません"));
    pressOK();
    // enter deletes the field's whole text backward before typing, so the field ends up holding
    // only the new address.
    enter(*screen->textField1, "a@example.com");
    tap(*screen->buttonUpdate);
    EXPECT_EQ(shownAlert(), errorAlert("送信先３のメールが正しくありません"));
    // Neither refused press stored anything.
    EXPECT_FALSE(defaults().contains(GetParam().identifier));
}

// ---- The two stored forms ----

TEST_P(RecipientScreen, StoresItsOwnFormAndFillsTheFieldsFromItOnTheNextVisit) {
    // Each kind writes the same three-member object in its own layout, and the fields are filled
    // back from it on the next visit.
    const auto& kind = GetParam();
    auto screen = openScreen(kind);
    ASSERT_NE(screen, nullptr);
    // The empty middle field checks that empty texts are stored and restored as members, not
    // dropped.
    enterAll(*screen, "to@example.com", "", "cc-3@example.org");
    tap(*screen->buttonUpdate);
    EXPECT_EQ(shownAlert(), kUpdatedAlert);
    pressOK();

    auto stored = defaults().string(kind.identifier);
    ASSERT_TRUE(stored);
    // Comparing the parsed object makes member order irrelevant; the layout is checked separately
    // below.
    auto object = platform::json::parseTextObject(*stored);
    ASSERT_TRUE(object);
    EXPECT_EQ(*object,
              (platform::json::TextObject{
                  {"mail1", "to@example.com"}, {"mail2", ""}, {"mail3", "cc-3@example.org"}}));
    // AlertSetting stores pretty-printed JSON: an opening brace line, three member lines and a
    // closing brace give 4 newline characters. The other kind stores the compact form, with no
    // space or newline at all.
    const bool pretty = std::string(kind.identifier) == "AlertSetting";
    if (pretty) {
        EXPECT_EQ(std::count(stored->begin(), stored->end(), '\n'), 4) << *stored;
    } else {
        EXPECT_EQ(stored->find_first_of(" \n"), std::string::npos) << *stored;
    }

    // A new visit, as the menu makes one.
    port.navigationController()->popViewController(false);
    // Lets the pop, made without animation, finish, so the next openScreen pushes a fresh screen.
    runFor(0);
    auto again = openScreen(kind);
    ASSERT_NE(again, nullptr);
    // The new screen shows the stored list, including the empty middle field.
    EXPECT_EQ(fieldTexts(*again), (Texts{"to@example.com", "", "cc-3@example.org"}));
}

// The settings page stores the page's own text; only an object with the three texts fills.
TEST_P(RecipientScreen, LoadsWhatTheSettingsPageStoredOnlyWhenAllThreeAreTexts) {
    // Each case writes or removes the key and pushes a fresh screen. It then checks what the
    // fields show, the console line from the load, and that reading left the stored value as it
    // was.
    const auto& kind = GetParam();
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        Texts fields;  // what the fields show
        Lines console;
    };
    // Any stored text that is not an object holding texts under mail1, mail2 and mail3 leaves all
    // three fields empty, even when some members are usable.
    const Texts untouched{"", "", ""};
    // Members are found by name, so a fourth key and a shuffled order still fill all three fields.
    const std::string fourthKey =
        R"({"mail4":"x@example.com","mail3":"c@example.com","mail1":"a@example.com","mail2":"b@example.com"})";
    const std::string spaced =
        "{ \"mail1\" : \"a\\/1@example.com\" ,\n \"mail2\":\"\",\"mail3\":\"\" }";
    const std::string noMail3 = R"({"mail1":"a@example.com","mail2":"b@example.com"})";
    const std::string numberValue = R"({"mail1":"a@example.com","mail2":2,"mail3":""})";
    const std::string nullValue = R"({"mail1":"a@example.com","mail2":null,"mail3":""})";
    // The console line is "no data" when the key is absent; otherwise it is "jsonString:" followed
    // by the stored text unchanged, whether or not it parses.
    const Case cases[] = {
        {"nothing stored", std::nullopt, untouched, {"no data"}},
        {"a fourth key",
         fourthKey,
         {"a@example.com", "b@example.com", "c@example.com"},
         {"jsonString:" + fourthKey}},
        {"white space and escapes", spaced, {"a/1@example.com", "", ""}, {"jsonString:" + spaced}},
        {"no mail3", noMail3, untouched, {"jsonString:" + noMail3}},
        {"a number", numberValue, untouched, {"jsonString:" + numberValue}},
        {"a null", nullValue, untouched, {"jsonString:" + nullValue}},
        {"an array", "[]", untouched, {"jsonString:[]"}},
        {"not JSON", "mail1=a@example.com", untouched, {"jsonString:mail1=a@example.com"}},
    };
    // Launched once for all cases. openScreen is not used in the loop because it clears the
    // console after the push, which would erase the line the load writes.
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            defaults().set(kind.identifier, *c.stored);
        else
            defaults().remove(kind.identifier);
        // Cleared before the push, so the line the load writes is the only one left to compare.
        clearConsole();
        auto screen = pushScene<RecipientListViewController>(kind.identifier);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(fieldTexts(*screen), c.fields);
        EXPECT_EQ(consoleLines(), c.console);
        // Compares optionals, so in the first case the key must still be absent after the load.
        EXPECT_EQ(defaults().string(kind.identifier), c.stored) << "the reader changed the value";
        // Popped and settled before the next case, so each push creates a new screen that loads
        // again.
        port.navigationController()->popViewController(false);
        runFor(0);
    }
}

// Coming back to the screen (an alert, another screen above it) loads again,
// and a readable list replaces what the fields show.
TEST_P(RecipientScreen, EveryAppearanceLoadsAgain) {
    const auto& kind = GetParam();
    auto screen = openScreen(kind);
    ASSERT_NE(screen, nullptr);
    // Makes a field edit that the stored list must overwrite, then writes a list under the key
    // while the screen is open.
    enter(*screen->textField1, "edited@example.com");
    defaults().set(kind.identifier, R"({"mail1":"a@example.com","mail2":"","mail3":""})");
    // Lets the storyboard make an "Other" screen; pushing and popping it makes the recipient
    // screen disappear and appear again.
    registerStandIn("Other");
    port.navigationController()->pushViewController(
        Storyboard("Main").instantiateViewController("Other"), false);
    port.navigationController()->popViewController(false);
    runFor(0);
    // The fields show the stored list, not the edit, so unsaved typing is lost when the screen
    // appears again.
    EXPECT_EQ(fieldTexts(*screen), (Texts{"a@example.com", "", ""}));
}

TEST_P(RecipientScreen, ATestMailLeavesTheStoredListAsItWas) {
    const auto& kind = GetParam();
    const std::string stored = R"({"mail1":"a@example.com","mail2":"","mail3":""})";
    defaults().set(kind.identifier, stored);
    auto screen = openScreen(kind);
    ASSERT_NE(screen, nullptr);
    // The invalid edit is refused by the field check. The valid edit passes it and stops at the
    // missing account. Neither press writes the fields under the screen's key.
    enter(*screen->textField1, "edited@example");
    tap(*screen->buttonTestMail);
    EXPECT_EQ(shownAlert(), errorAlert("送信先１のメールが正しくありません"));
    pressOK();
    enter(*screen->textField1, "edited@example.com");
    tap(*screen->buttonTestMail);  // no SMTP account stored
    EXPECT_EQ(shownAlert(), kSettingsFailureAlert);
    // The stored value is exactly the text set before the visit.
    EXPECT_EQ(defaults().string(kind.identifier), stored);
}

// Names each instance by the kind's identifier alone, since this suite has no case table.
INSTANTIATE_TEST_SUITE_P(Screens, RecipientScreen, ::testing::ValuesIn(kRecipientScreens),
                         [](const auto& info) { return std::string(info.param.identifier); });

// ---- The stored SMTP account that a test mail needs ----

struct AccountCase {
    const char* name;
    // A case without text leaves the account key unset.
    std::optional<std::string> stored;
    bool consoleLine;  // the parse error's description
};

// Pairs each screen kind with every unusable stored account.
class SettingsFailure
    : public RecipientScreenTest,
      public ::testing::WithParamInterface<std::tuple<RecipientScreenKind, AccountCase>> {};

// Every unusable account ends the press before any progress alert, with the
// button enabled again.
TEST_P(SettingsFailure, ShowsTheSettingsAlertBeforeAnyProgress) {
    const auto& [kind, c] = GetParam();
    if (c.stored) defaults().set(kSmtpMailSettingKey, *c.stored);
    // A password is stored in every case, so the refusal comes from the account text alone.
    storePassword("pw");
    auto screen = openScreen(kind);
    ASSERT_NE(screen, nullptr);
    enterAll(*screen, "to@example.com", "", "");
    const int before = presentations();
    tap(*screen->buttonTestMail);
    EXPECT_EQ(shownAlert(), kSettingsFailureAlert);
    // Exactly one presentation, the settings alert, so no progress alert came before it.
    EXPECT_EQ(presentations(), before + 1) << "something besides the alert was presented";
    EXPECT_TRUE(screen->buttonTestMail->isEnabled());
    auto console = consoleLines();
    // A console line appears only when the stored text does not parse as JSON. A parsed but
    // unusable value, such as an array or an object with a missing or non-text member, logs
    // nothing.
    ASSERT_EQ(console.size(), c.consoleLine ? 1u : 0u);
    if (c.consoleLine) {
        EXPECT_FALSE(console[0].empty());
        // The line describes the parse error without quoting the stored text.
        EXPECT_EQ(console[0].find(*c.stored), std::string::npos) << "the stored text was logged";
    }
    pressOK();
    // After OK, nothing else is presented.
    EXPECT_EQ(shownAlert(), std::nullopt);
}

// Builds a complete account object whose port is a JSON text. extra is inserted after the userName
// member, just before the closing brace, so it must begin with a comma; account("25") gives the
// four members with "port":"25".
std::string account(const std::string& port, const std::string& extra = "") {
    return R"({"mailAddress":"from@example.com","smtpServer":"127.0.0.1","port":")" + port +
           R"(","userName":"u")" + extra + "}";
}

// The account must be a JSON object with four text members, and the port text is refused when it
// is empty, has blanks, letters or a sign, uses full-width digits, or is 4294967296, one past the
// largest 32-bit unsigned value.
const AccountCase kAccountCases[] = {
    {"nothing_stored", std::nullopt, false},
    {"not_json", "smtp=127.0.0.1", true},
    {"a_bare_text", "\"text\"", true},
    {"an_array", R"(["a"])", false},
    {"a_number_value",
     R"({"mailAddress":"a@example.com","smtpServer":"h","port":25,"userName":"u"})", false},
    {"no_mail_address", R"({"smtpServer":"h","port":"25","userName":"u"})", false},
    {"no_server", R"({"mailAddress":"a@example.com","port":"25","userName":"u"})", false},
    {"no_port", R"({"mailAddress":"a@example.com","smtpServer":"h","userName":"u"})", false},
    {"no_user_name", R"({"mailAddress":"a@example.com","smtpServer":"h","port":"25"})", false},
    {"port_empty", account(""), false},
    {"port_leading_blank", account(" 25"), false},
    {"port_trailing_blank", account("25 "), false},
    {"port_letters", account("abc"), false},
    {"port_too_large", account("4294967296"), false},
    {"port_negative", account("-25"), false},
    {"port_full_width_digits", account("２５"), false},
};

INSTANTIATE_TEST_SUITE_P(Accounts, SettingsFailure,
                         ::testing::Combine(::testing::ValuesIn(kRecipientScreens),
                                            ::testing::ValuesIn(kAccountCases)),
                         [](const auto& info) {
                             // Gives names such as AlertSetting_port_negative.
                             return std::string(std::get<0>(info.param).identifier) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---- While a test mail is on its way ----

// The progress alert covers the screen until the completion, and the button
// stays disabled until then. Here the mail layer refuses the send before any
// connection: an empty To, a port no server can have, a sender address that
// would add a header line.
TEST_P(RecipientScreen, TheProgressAlertCoversTheScreenUntilTheCompletion) {
    // The accounts below pass the settings check, so the progress alert appears before the mail
    // layer refuses the send; logged is a text that the failure's log line must contain.
    struct Case {
        const char* name;
        MailSetting account;
        Texts fields;
        const char* logged;  // part of the error description
    };
    // Port 65536 is one above the largest TCP port, yet it passes the settings check. The sender
    // carrying CR LF and a Bcc line must be refused by the mail layer, not sent.
    const Case cases[] = {
        {"an empty To",
         {"from@example.com", "127.0.0.1", "1", "u", "tls"},
         {"", "cc@example.com", ""},
         "To"},
        {"port 65536",
         {"from@example.com", "127.0.0.1", "65536", "u", "starttls"},
         {"to@example.com", "", ""},
         "65536"},
        {"a line break in the sender",
         {"from@example.com\r\nBcc: x@example.com", "127.0.0.1", "1", "u", "tls"},
         {"to@example.com", "", ""},
         "From"},
    };
    // Captures writes to the system log, where the send error is reported; it is cleared before
    // each press.
    platform::OutputCapture systemLog(platform::OutputCapture::Target::SystemLog);
    auto screen = openScreen(GetParam());
    ASSERT_NE(screen, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the stored account on the same screen, so the loop also shows that
        // the button and the alerts recover between sends.
        storeSmtpAccount(c.account);
        enterAll(*screen, c.fields[0], c.fields[1], c.fields[2]);
        systemLog.clear();
        tap(*screen->buttonTestMail);

        // The progress alert has no buttons, so only the completion can remove it.
        EXPECT_EQ(shownAlert(), kProgressAlert);
        auto progress = frontAlert();
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->preferredStyle(), AlertControllerStyle::alert);
        // Its view holds a single subview, which must be the activity indicator.
        ASSERT_EQ(progress->view()->subviews().size(), 1u);
        auto indicator =
            std::dynamic_pointer_cast<ActivityIndicatorView>(progress->view()->subviews()[0]);
        ASSERT_NE(indicator, nullptr);
        EXPECT_EQ(indicator->frame(), (Rect{10, 5, 50, 50}));
        EXPECT_EQ(indicator->style(), ActivityIndicatorStyle::gray);
        EXPECT_TRUE(indicator->hidesWhenStopped());
        EXPECT_TRUE(indicator->isAnimating());
        EXPECT_FALSE(screen->buttonTestMail->isEnabled());
        // port.tap returns a failed result for a disabled button, so a second press cannot start a
        // second send.
        EXPECT_FALSE(port.tap(*screen->buttonTestMail)) << "a second press went through";

        // Waits, with a limit of 30, for the completion to enable the button again; once the
        // transition has run, the failure alert has replaced the progress alert.
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return screen->buttonTestMail->isEnabled(); }, 30));
        runPastTransition();
        EXPECT_EQ(shownAlert(), kSendFailedAlert);
        // Only one alert remains, so the progress alert was dismissed before the failure alert was
        // shown.
        EXPECT_EQ(port.alerts().size(), 1u) << "the progress alert is still there";
        auto log = systemLog.writes();
        ASSERT_EQ(log.size(), 1u);
        // rfind from position 0 tests for the prefix, so the line must begin with "Error sending
        // email: ".
        EXPECT_EQ(log[0].rfind("Error sending email: ", 0), 0u) << log[0];
        EXPECT_NE(log[0].find(c.logged), std::string::npos) << log[0];
        // The line carries no CR or LF, even in the case whose sender contains them, so one
        // failure stays one log line.
        EXPECT_EQ(log[0].find_first_of("\r\n"), std::string::npos) << log[0];
        pressOK();
        // Nothing is left on screen before the next case runs.
        EXPECT_EQ(shownAlert(), std::nullopt);
    }
}
