/*
 * Tests the test-mail feature: port parsing, reading the stored SMTP account, building a session
 * from it, composing the message and logging the SMTP connection. readTestMailAccount reads the
 * JSON stored under kSmtpMailSettingKey in user defaults. makeTestMailSession turns that account,
 * a separately given password and the app settings into a session. testMailData builds the message
 * bytes from a sender, three recipient fields, a subject and a body, and needs none of the others.
 * logSmtpConnection writes to the system log, which the logger test captures.
 */
#include <gtest/gtest.h>

#include <limits>

#include "AppTestSupport.h"
#include "breathward/MailSupport.h"
#include "breathward/TestMail.h"
#include "platform/core/Console.h"
#include "tests/platform/mail/MailTestSupport.h"

using namespace breathward;
using platform::mail::ConnectionLogType;
using platform::mail::ConnectionType;
using Lines = std::vector<std::string>;

// Signs and leading zeros are accepted, so "-0" gives 0, but "-1" fails. 4294967295 is the largest
// value a uint32 holds and parses, while one more fails. Spaces anywhere, a hex prefix, a doubled
// sign and digits outside ASCII are all refused.
TEST(TestMailPortTest, TakesASignedDecimalNumberThatFitsAndNothingElse) {
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"587", 587},
        {"+25", 25},
        {"0025", 25},
        {"0", 0},
        {"-0", 0},
        {"+0", 0},
        {"4294967295", std::numeric_limits<std::uint32_t>::max()},
        {"00000000000000000000465", 465},
        {"4294967296", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 25", std::nullopt},
        {"25 ", std::nullopt},
        {"2 5", std::nullopt},
        {"abc", std::nullopt},
        {"25a", std::nullopt},
        {"0x19", std::nullopt},
        {"++25", std::nullopt},
        {"２５", std::nullopt},  // full-width digits
        {"٢٥", std::nullopt},    // Arabic-Indic digits
    };
    // Streaming the text into the expectation names the failing input in the report.
    for (const auto& [text, port] : cases) EXPECT_EQ(parseSmtpPort(text), port) << text;
}

namespace {

class TestMailAccountTest : public test::TemporaryHome {};

}  // namespace

// The stored value may come in either of two JSON shapes; the account is the same either way,
// apart from tls, which is passed through as stored.
TEST_F(TestMailAccountTest, ReadsEitherWritersFormByKey) {
    auto& defaults = appContext->standardUserDefaults();
    struct Case {
        const char* name;
        std::string stored;
        std::string tls;
    };
    const Case cases[] = {
        {"the SMTP screen's form",
         MailSetting{"from@example.com", "smtp.example.org", "465", "user", "tls"}.encode(), "tls"},
        {"the settings page's form, other order, blanks, escapes and a further key",
         "{ \"tls\" : \"1\", \"userName\":\"user\",\n\"port\":\"+465\", \"note\":\"x\","
         "\"smtpServer\":\"smtp.example.org\", \"mailAddress\":\"from\\u0040example.com\" }",
         "1"},
        {"no tls",
         R"({"mailAddress":"from@example.com","smtpServer":"smtp.example.org","port":"465",)"
         R"("userName":"user"})",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.set(kSmtpMailSettingKey, c.stored);
        auto account = readTestMailAccount(defaults);
        // A fatal assertion inside the loop ends the whole test, so the cases after a failing one
        // are not run.
        ASSERT_TRUE(account);
        EXPECT_EQ(account->mailAddress, "from@example.com");
        EXPECT_EQ(account->smtpServer, "smtp.example.org");
        EXPECT_EQ(account->port, 465u);
        EXPECT_EQ(account->userName, "user");
        EXPECT_EQ(account->tls, c.tls);
    }
}

TEST_F(TestMailAccountTest, TheSessionTakesTheAccountAndOnlyTlsMeansTlsFromTheStart) {
    // Only the exact lowercase text "tls" selects TLS from the start. "TLS", " tls", "starttls",
    // "1" and an empty value all give STARTTLS, so both case and whitespace matter.
    const std::pair<const char*, ConnectionType> cases[] = {
        {"tls", ConnectionType::tls},           {"TLS", ConnectionType::startTLS},
        {"starttls", ConnectionType::startTLS}, {"1", ConnectionType::startTLS},
        {"", ConnectionType::startTLS},         {" tls", ConnectionType::startTLS},
    };
    for (const auto& [tls, type] : cases) {
        SCOPED_TRACE(tls);
        TestMailAccount account{"from@example.com", "smtp.example.org", 587, "user", tls};
        // The password is passed apart from the account, which has no field for it.
        auto session = makeTestMailSession(account, "pw", appContext->settings());
        EXPECT_EQ(session->hostname(), "smtp.example.org");
        EXPECT_EQ(session->port(), 587u);
        EXPECT_EQ(session->username(), "user");
        // Every case expects SASL PLAIN, whatever tls holds.
        EXPECT_EQ(session->authType(), platform::mail::AuthType::saslPlain);
        EXPECT_EQ(session->connectionType(), type);
    }
}

TEST(TestMailMessageTest, CcHoldsTheNonEmptyOfFieldsTwoAndThreeInOrder) {
    struct Case {
        const char* name;
        TestMailRecipients recipients;
        std::vector<std::string> cc;  // unfolded Cc field values
    };
    // Cc is built from the second and third fields, skipping empty ones and joining the rest with
    // ", ". When both are empty, no Cc field is written at all. Each expected value starts with a
    // space because fieldValues returns the raw text after the colon.
    const Case cases[] = {
        {"both",
         {"to@example.com", "cc2@example.com", "cc3@example.org"},
         {" cc2@example.com, cc3@example.org"}},
        {"only the third", {"to@example.com", "", "cc3@example.org"}, {" cc3@example.org"}},
        {"only the second", {"to@example.com", "cc2@example.com", ""}, {" cc2@example.com"}},
        {"neither", {"to@example.com", "", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = testMailData("from@example.com", c.recipients, "subject", "body");
        ASSERT_TRUE(data) << data.error().description;
        // The message is split at CRLF line ends, and the test stops if that split fails.
        auto lines = mailtest::crlfLines(*data);
        ASSERT_TRUE(lines);
        auto message = mailtest::readMessage(*lines);
        EXPECT_EQ(mailtest::fieldValues(message, "To"),
                  std::vector<std::string>{" to@example.com"});
        // The expected vector also shows there is at most one Cc field.
        EXPECT_EQ(mailtest::fieldValues(message, "Cc"), c.cc);
        EXPECT_EQ(mailtest::fieldValues(message, "From"),
                  std::vector<std::string>{" from@example.com"});
        EXPECT_EQ(mailtest::fieldValues(message, "Subject"), std::vector<std::string>{" subject"});
        EXPECT_EQ(mailtest::decodeBody(message), "body");
    }
}

TEST(TestMailMessageTest, AnEmptyToIsRefusedBeforeAnySend) {
    // An empty first field is refused even when a Cc field is present, so data holds an error and
    // no message bytes.
    auto data = testMailData("from@example.com", {"", "cc@example.com", ""}, "subject", "body");
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().kind, platform::mail::MailError::Kind::invalidMessage);
}

// Eight calls produce four lines. Only received and sent pieces are written, each with its CRLF
// removed and the prefix "Connectionlogger: " added. The sentPrivate piece that carries the login
// and both error kinds without text are dropped. The piece with bytes that are not valid UTF-8 is
// dropped too. Printf-style directives are written literally, and a piece without a line end is
// written whole.
TEST(TestMailLoggerTest, WritesEachTextPieceWithoutItsLineEndAndNothingOfTheLogin) {
    // The capture collects what is written to the system log while it lives.
    platform::OutputCapture log(platform::OutputCapture::Target::SystemLog);
    logSmtpConnection(1, ConnectionLogType::received, "220 smtp.test.invalid ESMTP\r\n");
    logSmtpConnection(1, ConnectionLogType::sent, "EHLO host\r\n");
    logSmtpConnection(1, ConnectionLogType::sentPrivate, "AUTH PLAIN AHVzZXIAcHc=\r\n");
    logSmtpConnection(1, ConnectionLogType::errorReceived, std::nullopt);
    logSmtpConnection(1, ConnectionLogType::errorSent, std::nullopt);
    logSmtpConnection(1, ConnectionLogType::received, std::string_view("250 \xff\xfe\r\n"));
    logSmtpConnection(1, ConnectionLogType::received, "250 %s%n%x 100%\r\n");
    logSmtpConnection(1, ConnectionLogType::sent, "[message data: 512 bytes]");
    EXPECT_EQ(log.writes(),
              (Lines{"Connectionlogger: 220 smtp.test.invalid ESMTP", "Connectionlogger: EHLO host",
                     "Connectionlogger: 250 %s%n%x 100%",
                     "Connectionlogger: [message data: 512 bytes]"}));
}
