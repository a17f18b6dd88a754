#include <gtest/gtest.h>

#include "platform/crypto/Base64.h"
#include "platform/foundation/Bytes.h"
#include "platform/mail/SmtpDialogue.h"

using namespace platform;
using namespace platform::mail;

namespace {

constexpr const char* kUser = "mailer";
constexpr const char* kPassword = "Xq7-fake-pw";

std::string loginBase64() {
    return base64Encode(asBytes(std::string(1, '\0') + kUser + '\0' + kPassword));
}

struct Step {
    curl_infotype type;
    std::string data;
    std::optional<ConnectionLogType> logged;  // none: the logger gets nothing
};

void expectLogged(SmtpDialogue& dialogue, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        auto piece = dialogue.follow(step.type, step.data);
        ASSERT_EQ(piece.has_value(), step.logged.has_value()) << step.data;
        if (!piece) continue;
        EXPECT_EQ(piece->type, *step.logged) << step.data;
        if (step.type != CURLINFO_DATA_OUT) {
            EXPECT_EQ(piece->data, step.data);
        }
    }
}

TEST(SmtpDialogueTests, theLoginIsPrivateInBothFormsOfAuthPlain) {
    using enum ConnectionLogType;
    const std::string login = loginBase64();
    const std::vector<std::vector<Step>> exchanges = {
        // Without SASL-IR: the credentials answer a 334 challenge.
        {{CURLINFO_HEADER_OUT, "AUTH PLAIN\r\n", sentPrivate},
         {CURLINFO_HEADER_IN, "334 \r\n", received},
         {CURLINFO_HEADER_OUT, login + "\r\n", sentPrivate},
         {CURLINFO_HEADER_IN, "235 2.7.0 Authentication successful\r\n", received}},
        // With SASL-IR: one line; and "auth" in lower case.
        {{CURLINFO_HEADER_OUT, "auth PLAIN " + login + "\r\n", sentPrivate},
         {CURLINFO_HEADER_IN, "235 Accepted\r\n", received}},
    };
    for (const auto& steps : exchanges) {
        SmtpDialogue dialogue(kUser, kPassword);
        EXPECT_FALSE(dialogue.hasLoggedIn());
        expectLogged(dialogue, steps);
        EXPECT_TRUE(dialogue.hasLoggedIn());
        // Only the line that answers the challenge is private.
        expectLogged(dialogue, {{CURLINFO_HEADER_OUT, "MAIL FROM:<a@example.com>\r\n", sent}});
        EXPECT_EQ(dialogue.lastCommand(), "MAIL");
    }
}

TEST(SmtpDialogueTests, aWholeExchangeIsLoggedWithoutTlsRecordsOrCurlsOwnTexts) {
    using enum ConnectionLogType;
    SmtpDialogue dialogue(kUser, kPassword);
    expectLogged(dialogue,
                 {{CURLINFO_TEXT, "Connected to 127.0.0.1 port 465\n", std::nullopt},
                  {CURLINFO_SSL_DATA_OUT, std::string("\x16\x03\x01\x02\x00", 5), std::nullopt},
                  {CURLINFO_SSL_DATA_IN, std::string("\x16\x03\x03\x00\x7a", 5), std::nullopt},
                  {CURLINFO_HEADER_IN, "220 smtp.test ESMTP\r\n", received},
                  {CURLINFO_HEADER_OUT, "EHLO client\r\n", sent},
                  {CURLINFO_HEADER_IN, "250-smtp.test\r\n", received},
                  {CURLINFO_HEADER_IN, "250 AUTH PLAIN\r\n", received},
                  {CURLINFO_HEADER_OUT, "AUTH PLAIN " + loginBase64() + "\r\n", sentPrivate},
                  {CURLINFO_HEADER_IN, "235 ok\r\n", received},
                  {CURLINFO_HEADER_OUT, "RCPT TO:<b@example.com>\r\n", sent},
                  {CURLINFO_HEADER_IN, "550 5.1.1 no such user\r\n", received},
                  // curl's goodbye after the failure leaves the failure as it was.
                  {CURLINFO_HEADER_OUT, "QUIT\r\n", sent},
                  {CURLINFO_HEADER_IN, "221 Bye\r\n", received}});
    EXPECT_EQ(dialogue.lastCommand(), "RCPT");
    EXPECT_EQ(dialogue.lastReplyCode(), 550);
    EXPECT_EQ(dialogue.lastReply(), "550 5.1.1 no such user");
    EXPECT_FALSE(dialogue.hasSentMessageData());

    auto data = dialogue.follow(CURLINFO_DATA_OUT, "From: a@example.com\r\n\r\nsecret body\r\n");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->type, sent);
    EXPECT_EQ(data->data, "[message data: 36 bytes]");
    EXPECT_TRUE(dialogue.hasSentMessageData());
}

// The server owes its greeting, then a reply to each command and to the
// message data, up to the reply's last line. A QUIT owes nothing of its own:
// after a command that got no answer, the server still owes that one, and
// the send gives up on it rather than wait again.
TEST(SmtpDialogueTests, theServerOwesAReplyUntilItsLastLine) {
    struct Step {
        curl_infotype type;
        std::string data;
        bool isAwaiting;
    };
    const std::vector<std::vector<Step>> exchanges = {
        {{CURLINFO_TEXT, "Connected to 127.0.0.1 port 25\n", true},
         {CURLINFO_HEADER_IN, "220 smtp.test ESMTP\r\n", false},
         {CURLINFO_HEADER_OUT, "EHLO client\r\n", true},
         {CURLINFO_HEADER_IN, "250-smtp.test\r\n", true},
         {CURLINFO_HEADER_IN, "250 AUTH PLAIN\r\n", false},
         {CURLINFO_HEADER_OUT, "AUTH PLAIN\r\n", true},
         {CURLINFO_HEADER_IN, "334 \r\n", false},
         {CURLINFO_HEADER_OUT, loginBase64() + "\r\n", true},
         {CURLINFO_HEADER_IN, "235 ok\r\n", false},
         {CURLINFO_HEADER_OUT, "DATA\r\n", true},
         {CURLINFO_HEADER_IN, "354\r\n", false},
         {CURLINFO_DATA_OUT, "Subject: x\r\n\r\nbody\r\n", true},
         {CURLINFO_HEADER_IN, "250 queued\r\n", false},
         {CURLINFO_HEADER_OUT, "QUIT\r\n", false}},
        {{CURLINFO_HEADER_IN, "220 smtp.test ESMTP\r\n", false},
         {CURLINFO_HEADER_OUT, "MAIL FROM:<a@example.com>\r\n", true},
         {CURLINFO_HEADER_OUT, "QUIT\r\n", true}},
    };
    for (const auto& steps : exchanges) {
        SmtpDialogue dialogue(kUser, kPassword);
        for (const auto& step : steps) {
            (void)dialogue.follow(step.type, step.data);
            EXPECT_EQ(dialogue.isAwaitingReply(), step.isAwaiting) << step.data;
        }
        EXPECT_TRUE(dialogue.isQuitting());
    }
}

// Whatever the rule above, a piece that holds the password or the login's
// Base64 form is private: a server that echoes it, an address that holds it.
TEST(SmtpDialogueTests, anyPieceHoldingASecretIsPrivate) {
    using enum ConnectionLogType;
    SmtpDialogue dialogue(kUser, kPassword);
    expectLogged(
        dialogue,
        {{CURLINFO_HEADER_IN, "535 bad login " + loginBase64() + "\r\n", sentPrivate},
         {CURLINFO_HEADER_IN, std::string("535 bad password ") + kPassword + "\r\n", sentPrivate},
         {CURLINFO_HEADER_OUT, std::string("MAIL FROM:<") + kPassword + "@x.com>\r\n", sentPrivate},
         {CURLINFO_HEADER_OUT, "RCPT TO:<" + base64Encode(asBytes(kPassword)) + "@x.com>\r\n",
          sentPrivate},
         {CURLINFO_HEADER_OUT, "RCPT TO:<mailer@x.com>\r\n", sent}});
    EXPECT_FALSE(dialogue.hasLoggedIn());
    auto secrets = dialogue.secrets();
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), loginBase64()), secrets.end());
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), kPassword), secrets.end());
}

}  // namespace
