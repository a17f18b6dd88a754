// The recipient screens' test mail against the SMTP test server on 127.0.0.1:
// a person fills the fields and presses the button; the server checks the
// login and parses what arrives.

#include <gtest/gtest.h>

#include "RecipientTestSupport.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Base64.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/RegularExpression.h"
#include "tests/servers/SmtpTestServer.h"

using namespace breathward;
using namespace breathward::test;
using testsupport::SmtpTestServer;
using Listener = SmtpTestServer::Listener;
using Event = SmtpTestServer::Event;
using Texts = std::vector<std::string>;

namespace {

constexpr auto kEventTimeout = std::chrono::seconds(30);
constexpr double kSendTimeout = 60;

// One server for the suite, with fake credentials made for this run; the
// application trusts the authority the server's certificate comes from
// through its settings, unless a test names another file.
class TestMailServerTest : public RecipientScreenTest {
protected:
    static void SetUpTestSuite() { s_mail = new testsupport::SuiteSmtpServer; }
    static void TearDownTestSuite() {
        delete s_mail;
        s_mail = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(s_mail->startProblem, "");
        RecipientScreenTest::SetUp();
    }

    std::string settingsText() const override {
        return s_mail ? "smtp_ca_file = " + s_mail->server.caFile().string() + "\n" : "";
    }

    static std::string portOf(Listener listener) {
        return std::to_string(s_mail->server.port(listener));
    }

    // The account as the SMTP settings screen stores it, for a listener.
    void storeAccountFor(Listener listener, const std::string& from = "sender@example.jp") {
        storeSmtpAccount({from, "127.0.0.1", portOf(listener), s_mail->user,
                          listener == Listener::tls ? "tls" : "starttls"});
        storePassword(s_mail->password);
    }

    // Presses the test-mail button: the progress alert covers the screen and
    // the button stays disabled until the completion, which the loop waits for.
    void pressTestMailAndWait(RecipientListViewController& screen) {
        auto& button = *screen.buttonTestMail;
        tap(button);
        EXPECT_EQ(shownAlert(), kProgressAlert);
        EXPECT_FALSE(button.isEnabled());
        EXPECT_FALSE(port.tap(button)) << "a second press went through";
        ASSERT_TRUE(
            platform::RunLoop::main().runUntil([&] { return button.isEnabled(); }, kSendTimeout))
            << "no completion";
        runPastTransition();
        EXPECT_EQ(port.alerts().size(), 1u) << "the progress alert is still there";
    }

    std::optional<Event> waitForEvent(std::size_t first, Listener listener,
                                      const std::string& name) const {
        return s_mail->server.waitForEvent(
            first,
            [&](const Event& event) {
                return event.value("server", "") == SmtpTestServer::nameOf(listener) &&
                       event.value("event", "") == name;
            },
            kEventTimeout);
    }
    std::vector<Event> eventsNamed(std::size_t first, const std::string& name) const {
        std::vector<Event> found;
        for (const auto& event : s_mail->server.eventsSince(first))
            if (event.value("event", "") == name) found.push_back(event);
        return found;
    }

    // What the system log must never hold: the password, its Base64 forms, the login line.
    void expectNoSecretInTheLog(const std::vector<std::string>& secrets = {}) const {
        std::vector<std::string> forbidden;
        std::vector<std::string> all = secrets;
        all.push_back(s_mail->password);
        for (const auto& secret : all) {
            forbidden.push_back(secret);
            forbidden.push_back(platform::base64Encode(platform::asBytes(secret)));
            forbidden.push_back(platform::base64Encode(
                platform::asBytes(std::string(1, '\0') + s_mail->user + '\0' + secret)));
        }
        for (const auto& line : systemLog.writes()) {
            EXPECT_NE(line.rfind("Connectionlogger: AUTH", 0), 0u) << line;
            for (const auto& form : forbidden)
                EXPECT_EQ(line.find(form), std::string::npos) << line;
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a line end in " << line;
        }
    }
    bool logHas(const std::string& prefix) const {
        for (const auto& line : systemLog.writes())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }

    platform::OutputCapture systemLog{platform::OutputCapture::Target::SystemLog};

    static inline testsupport::SuiteSmtpServer* s_mail = nullptr;
};

std::vector<std::string> mailboxesOf(const Event& list) {
    std::vector<std::string> mailboxes;
    for (const auto& entry : list) mailboxes.push_back(entry.value("address", ""));
    return mailboxes;
}

struct SendCase {
    RecipientScreenKind screen;
    Listener listener;
    Texts fields;
    Texts cc;  // what Cc must hold
};

void PrintTo(const SendCase& c, std::ostream* out) {
    *out << c.screen.identifier << " over " << SmtpTestServer::nameOf(c.listener);
}

class TestMailSend : public TestMailServerTest, public ::testing::WithParamInterface<SendCase> {};

}  // namespace

// The mail goes out over STARTTLS and over TLS from the start after AUTH
// PLAIN, with the fields' addresses of the moment of the press, the screen's
// body and the vendor timestamp id as subject; the stored list stays as it was.
TEST_P(TestMailSend, ArrivesAsTheFieldsAndTheAccountSay) {
    const auto& c = GetParam();
    storeAccountFor(c.listener);
    const std::string storedList = R"({"mail1":"stored@example.com","mail2":"","mail3":""})";
    defaults().set(c.screen.identifier, storedList);
    auto screen = openScreen(c.screen);
    ASSERT_NE(screen, nullptr);
    enterAll(*screen, c.fields[0], c.fields[1], c.fields[2]);
    std::size_t first = s_mail->server.eventCount();

    pressTestMailAndWait(*screen);
    EXPECT_EQ(shownAlert(), kSentAlert);
    ASSERT_FALSE(systemLog.writes().empty());
    EXPECT_EQ(systemLog.writes().back(), "Successfully sent email!");

    auto auth = waitForEvent(first, c.listener, "auth");
    ASSERT_TRUE(auth);
    EXPECT_EQ((*auth)["method"], "PLAIN");
    EXPECT_EQ((*auth)["username"], s_mail->user);
    EXPECT_EQ((*auth)["accepted"], true);
    EXPECT_EQ((*auth)["secure"], true);

    auto message = waitForEvent(first, c.listener, "message");
    ASSERT_TRUE(message);
    EXPECT_EQ((*message)["secure"], true);
    EXPECT_EQ((*message)["envelope"]["mailFrom"], "sender@example.jp");
    Texts recipients = {c.fields[0]};
    recipients.insert(recipients.end(), c.cc.begin(), c.cc.end());
    EXPECT_EQ((*message)["envelope"]["rcptTo"].get<Texts>(), recipients);
    EXPECT_EQ(mailboxesOf((*message)["to"]), Texts{c.fields[0]});
    EXPECT_EQ(mailboxesOf((*message)["cc"]), c.cc);
    EXPECT_EQ(mailboxesOf((*message)["from"]), Texts{"sender@example.jp"});
    EXPECT_EQ((*message)["to"][0]["name"], "");
    EXPECT_EQ((*message)["from"][0]["name"], "");
    auto headerKeys = (*message)["headerKeys"].get<Texts>();
    EXPECT_EQ(std::count(headerKeys.begin(), headerKeys.end(), "cc"), c.cc.empty() ? 0 : 1);
    EXPECT_EQ(std::count(headerKeys.begin(), headerKeys.end(), "bcc"), 0);
    EXPECT_EQ((*message)["contentType"], "text/plain");
    EXPECT_EQ((*message)["text"], c.screen.testMailBody);

    const std::string subject = (*message).value("subject", "");
    ASSERT_EQ(subject.size(), 51u) << subject;
    auto identifier = appContext->platform().identifierForVendor();
    ASSERT_TRUE(identifier);
    EXPECT_EQ(subject.substr(0, 37), *identifier + "_");
    EXPECT_TRUE(platform::RegularExpression::wholeTextMatches("[0-9]{14}", subject.substr(37)))
        << subject;

    // The dialogue is in the system log, without the login.
    EXPECT_TRUE(logHas("Connectionlogger: 220 "));
    EXPECT_TRUE(logHas("Connectionlogger: EHLO "));
    EXPECT_EQ(logHas("Connectionlogger: STARTTLS"), c.listener == Listener::starttls);
    EXPECT_TRUE(logHas("Connectionlogger: 235 "));
    EXPECT_TRUE(logHas("Connectionlogger: MAIL FROM:<sender@example.jp>"));
    EXPECT_TRUE(logHas("Connectionlogger: RCPT TO:<" + c.fields[0] + ">"));
    expectNoSecretInTheLog();

    EXPECT_EQ(defaults().string(c.screen.identifier), storedList);
    EXPECT_EQ(fieldTexts(*screen), c.fields);
}

INSTANTIATE_TEST_SUITE_P(
    Sends, TestMailSend,
    ::testing::Values(SendCase{kAlertScreen, Listener::starttls, {"to@example.com", "", ""}, {}},
                      SendCase{kAlertScreen,
                               Listener::tls,
                               {"to@example.com", "cc2@example.com", "cc3@example.org"},
                               {"cc2@example.com", "cc3@example.org"}},
                      SendCase{kScanMailScreen,
                               Listener::tls,
                               {"to@example.com", "", "cc3@example.org"},
                               {"cc3@example.org"}},
                      SendCase{kScanMailScreen,
                               Listener::starttls,
                               {"TO@EXAMPLE.COM", "cc2@example.com", ""},
                               {"cc2@example.com"}}),
    [](const auto& info) {
        return std::string(info.param.screen.identifier) + "_" +
               SmtpTestServer::nameOf(info.param.listener) + "_" + std::to_string(info.index);
    });

// Only exactly "tls" means TLS from the start: every other text, or none,
// reaches the STARTTLS listener; port texts with a sign work, further keys of
// the settings page change nothing.
TEST_F(TestMailServerTest, TheStoredTextsChooseTheConnection) {
    struct Case {
        const char* name;
        Listener listener;
        std::string port;
        std::string tlsMember;  // the "tls" member as written, or "" for none
    };
    const Case cases[] = {
        {"tls", Listener::tls, portOf(Listener::tls), R"("tls":"tls")"},
        {"TLS", Listener::starttls, portOf(Listener::starttls), R"("tls":"TLS")"},
        {"starttls", Listener::starttls, portOf(Listener::starttls), R"("tls":"starttls")"},
        {"1 from the settings page", Listener::starttls, portOf(Listener::starttls),
         R"("tls":"1","note":"from the page")"},
        {"no tls", Listener::starttls, portOf(Listener::starttls), ""},
        {"plus sign", Listener::tls, "+" + portOf(Listener::tls), R"("tls":"tls")"},
        {"leading zeros", Listener::starttls, "000" + portOf(Listener::starttls), ""},
    };
    storePassword(s_mail->password);
    auto screen = openScreen(kScanMailScreen);
    ASSERT_NE(screen, nullptr);
    enterAll(*screen, "to@example.com", "", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stored = R"({"mailAddress":"sender@example.jp","smtpServer":"127.0.0.1",)"
                             R"("port":")" +
                             c.port + R"(","userName":")" + s_mail->user + "\"" +
                             (c.tlsMember.empty() ? "" : "," + c.tlsMember) + "}";
        defaults().set(kSmtpMailSettingKey, stored);
        std::size_t first = s_mail->server.eventCount();
        systemLog.clear();
        pressTestMailAndWait(*screen);
        EXPECT_EQ(shownAlert(), kSentAlert);
        EXPECT_TRUE(waitForEvent(first, c.listener, "message"));
        EXPECT_EQ(logHas("Connectionlogger: STARTTLS"), c.listener == Listener::starttls);
        expectNoSecretInTheLog();
        pressOK();
    }
}

// Port texts the parse refuses never reach the server: the settings alert
// shows, and no progress alert came before it.
TEST_F(TestMailServerTest, RefusedPortTextsConnectNowhere) {
    const std::string port = portOf(Listener::starttls);
    storePassword(s_mail->password);
    auto screen = openScreen(kAlertScreen);
    ASSERT_NE(screen, nullptr);
    enterAll(*screen, "to@example.com", "", "");
    std::size_t first = s_mail->server.eventCount();
    const Texts refused = {" " + port, port + " ", port + "x", "99999999999", "-" + port};
    for (const std::string& text : refused) {
        SCOPED_TRACE("\"" + text + "\"");
        storeSmtpAccount({"sender@example.jp", "127.0.0.1", text, s_mail->user, "starttls"});
        const int before = presentations();
        tap(*screen->buttonTestMail);
        EXPECT_EQ(shownAlert(), kSettingsFailureAlert);
        EXPECT_EQ(presentations(), before + 1);
        EXPECT_TRUE(screen->buttonTestMail->isEnabled());
        pressOK();
    }
    // A send after them shows what a connection leaves behind.
    storeAccountFor(Listener::starttls);
    pressTestMailAndWait(*screen);
    EXPECT_EQ(shownAlert(), kSentAlert);
    EXPECT_EQ(eventsNamed(first, "connect").size(), 1u);
}

// A wrong password is refused by the server; the result alert and the system
// log say so, and nothing of either password reaches the log.
TEST_F(TestMailServerTest, AWrongPasswordFailsTheSend) {
    const std::string wrongPassword = testsupport::randomText(20);
    for (Listener listener : {Listener::starttls, Listener::tls}) {
        SCOPED_TRACE(SmtpTestServer::nameOf(listener));
        storeAccountFor(listener);
        storePassword(wrongPassword);
        auto screen = openScreen(kAlertScreen);
        ASSERT_NE(screen, nullptr);
        enterAll(*screen, "to@example.com", "", "");
        std::size_t first = s_mail->server.eventCount();
        systemLog.clear();

        pressTestMailAndWait(*screen);
        EXPECT_EQ(shownAlert(), kSendFailedAlert);
        ASSERT_FALSE(systemLog.writes().empty());
        EXPECT_EQ(systemLog.writes().back().rfind("Error sending email: ", 0), 0u)
            << systemLog.writes().back();
        EXPECT_NE(systemLog.writes().back().find("refused the login"), std::string::npos)
            << systemLog.writes().back();
        auto auth = waitForEvent(first, listener, "auth");
        ASSERT_TRUE(auth);
        EXPECT_EQ((*auth)["accepted"], false);
        ASSERT_TRUE(waitForEvent(first, listener, "close"));
        EXPECT_TRUE(eventsNamed(first, "message").empty());
        EXPECT_TRUE(logHas("Connectionlogger: 535 "));
        expectNoSecretInTheLog({wrongPassword});
        pressOK();
        EXPECT_TRUE(screen->buttonTestMail->isEnabled());
        port.navigationController()->popViewController(false);
        runFor(0);
    }
}

// No password stored: the login goes with an empty one and the server decides.
TEST_F(TestMailServerTest, WithoutAStoredPasswordTheServerRefusesTheLogin) {
    storeAccountFor(Listener::tls);
    defaults().remove(kPasswordSettingKey);
    auto screen = openScreen(kScanMailScreen);
    ASSERT_NE(screen, nullptr);
    enterAll(*screen, "to@example.com", "", "");
    std::size_t first = s_mail->server.eventCount();
    pressTestMailAndWait(*screen);
    EXPECT_EQ(shownAlert(), kSendFailedAlert);
    auto auth = waitForEvent(first, Listener::tls, "auth");
    ASSERT_TRUE(auth);
    EXPECT_EQ((*auth)["accepted"], false);
    EXPECT_EQ((*auth)["username"], s_mail->user);
}

// An empty first field passes the check, but a mail without a To address is
// not sent: the failure alert, and no connection to the server.
TEST_F(TestMailServerTest, AnEmptyFirstFieldSendsNothing) {
    storeAccountFor(Listener::tls);
    auto screen = openScreen(kAlertScreen);
    ASSERT_NE(screen, nullptr);
    enterAll(*screen, "", "cc2@example.com", "cc3@example.org");
    std::size_t first = s_mail->server.eventCount();
    pressTestMailAndWait(*screen);
    EXPECT_EQ(shownAlert(), kSendFailedAlert);
    ASSERT_EQ(systemLog.writes().size(), 1u);
    EXPECT_EQ(systemLog.writes()[0].rfind("Error sending email: ", 0), 0u);
    EXPECT_TRUE(eventsNamed(first, "connect").empty());
}

namespace {

struct UntrustedCase {
    Listener listener;
    bool withOtherAuthority;  // the setting names an authority that signed nothing of the server's
};

void PrintTo(const UntrustedCase& c, std::ostream* out) {
    *out << SmtpTestServer::nameOf(c.listener)
         << (c.withOtherAuthority ? " with another authority" : " with the system's");
}

// The server's certificate from an authority the application does not trust:
// another one added to the system's, or the system's alone.
class UntrustedServerTest : public TestMailServerTest,
                            public ::testing::WithParamInterface<UntrustedCase> {
protected:
    std::string settingsText() const override {
        if (!s_mail || !GetParam().withOtherAuthority) return "";
        return "smtp_ca_file = " + s_mail->server.otherCaFile().string() + "\n";
    }
};

}  // namespace

TEST_P(UntrustedServerTest, FailsBeforeTheLogin) {
    const Listener listener = GetParam().listener;
    storeAccountFor(listener);
    auto screen = openScreen(kScanMailScreen);
    ASSERT_NE(screen, nullptr);
    enterAll(*screen, "to@example.com", "", "");
    std::size_t first = s_mail->server.eventCount();
    pressTestMailAndWait(*screen);
    EXPECT_EQ(shownAlert(), kSendFailedAlert);
    ASSERT_FALSE(systemLog.writes().empty());
    const std::string last = systemLog.writes().back();
    EXPECT_EQ(last.rfind("Error sending email: ", 0), 0u) << last;
    EXPECT_NE(last.find("certificate"), std::string::npos) << last;
    EXPECT_TRUE(eventsNamed(first, "auth").empty());
    EXPECT_TRUE(eventsNamed(first, "message").empty());
    expectNoSecretInTheLog();
}

INSTANTIATE_TEST_SUITE_P(Listeners, UntrustedServerTest,
                         ::testing::Values(UntrustedCase{Listener::starttls, true},
                                           UntrustedCase{Listener::tls, true},
                                           UntrustedCase{Listener::starttls, false},
                                           UntrustedCase{Listener::tls, false}),
                         [](const auto& info) {
                             return SmtpTestServer::nameOf(info.param.listener) +
                                    std::string(info.param.withOtherAuthority
                                                    ? "_another_authority"
                                                    : "_system_authorities");
                         });
