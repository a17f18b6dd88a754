/*
 * Tests send operations that fail before any connection is made: a builder error passed straight
 * through, raw data with no recipient, and session settings that cannot form a server URL or that
 * hold a NUL. expectFailure installs a recording logger, starts the operation and checks that the
 * completion did not run inside start(). It then runs the main loop until the completion has run
 * and checks one completion on the main thread, the expected error kind and text, and an empty
 * log. session() gives the valid settings that each case changes.
 */
#include <gtest/gtest.h>

#include "platform/core/RunLoop.h"
#include "platform/mail/MessageBuilder.h"
#include "platform/mail/SmtpSendOperation.h"
#include "platform/mail/SmtpSession.h"
#include "tests/platform/mail/SendRecorder.h"

using namespace platform;
using namespace platform::mail;
using namespace mailtest;

namespace {

// Sends that end before any connection is made: the completion still runs
// once, later, on the main thread, and the logger hears nothing.
class SmtpSendOperationTests : public ::testing::Test {
protected:
    void SetUp() override {
        mainThread_ = std::this_thread::get_id();
        // Touches RunLoop::main() on the test thread, the loop that waitForCompletion later runs
        // and on which completions must arrive.
        RunLoop::main();
    }

    static std::shared_ptr<SmtpSession> session() {
        auto session = SmtpSession::create();
        session->setHostname("127.0.0.1");
        session->setPort(1);
        session->setUsername("user");
        session->setPassword("fake");
        return session;
    }

    static Result<std::string, MailError> message() {
        MessageBuilder builder;
        builder.header().setTo({Address::addressWithDisplayName("", "to@example.com")});
        builder.header().setFrom(Address::addressWithDisplayName("", "from@example.com"));
        builder.header().setSubject("subject");
        builder.setTextBody("body");
        return builder.data();
    }

    void expectFailure(const std::shared_ptr<SmtpSession>& session,
                       Result<std::string, MailError> data, MailError::Kind kind,
                       const std::string& description) {
        auto record = std::make_shared<SendRecord>();
        session->setConnectionLogger(recordingLogger(record));
        startRecorded(session->sendOperationWithData(std::move(data)), record);
        // Zero here shows the completion is posted for later rather than called from start().
        EXPECT_EQ(record->completions, 0) << "the completion ran inside start()";
        ASSERT_TRUE(waitForCompletion(*record));
        EXPECT_EQ(record->completions, 1);
        EXPECT_EQ(record->completionThread, mainThread_);
        ASSERT_TRUE(record->error);
        EXPECT_EQ(record->error->kind, kind) << nameOf(record->error->kind);
        EXPECT_EQ(record->error->description, description);
        // An empty log shows no connection was attempted, since the logger would record any
        // exchange.
        EXPECT_TRUE(record->logEntries().empty());
    }

    std::thread::id mainThread_;
};

TEST_F(SmtpSendOperationTests, aRefusedMessageEndsTheOperationWithTheBuildersError) {
    MessageBuilder builder;
    builder.header().setTo({Address::addressWithDisplayName("", "")});
    builder.header().setFrom(Address::addressWithDisplayName("", "from@example.com"));
    expectFailure(session(), builder.data(), MailError::Kind::invalidMessage,
                  "the To address is empty");
}

TEST_F(SmtpSendOperationTests, dataWithoutRecipientsNeverReachesTheServer) {
    // Raw data with a From but no To or Cc: the operation finds no recipient in it and refuses it
    // before connecting.
    expectFailure(session(), std::string("From: a@example.com\r\nSubject: x\r\n\r\nbody\r\n"),
                  MailError::Kind::invalidMessage, "the message has no recipient");
}

TEST_F(SmtpSendOperationTests, settingsThatCannotMakeAUrlAreRefused) {
    struct Case {
        std::function<void(SmtpSession&)> change;
        std::string description;
    };
    // Host names with a path, a user part, CRLF or a bracket tail are refused, and the CRLF
    // appears escaped as \x0D\x0A in the text; ports out of range are quoted in full, up to the
    // largest 32-bit value.
    const Case cases[] = {
        {[](auto& s) { s.setHostname(""); }, "no SMTP server is set"},
        {[](auto& s) { s.setHostname("mail.example.com/evil"); },
         "the SMTP server \"mail.example.com/evil\" is not a host name or an IP address"},
        {[](auto& s) { s.setHostname("user@mail.example.com"); },
         "the SMTP server \"user@mail.example.com\" is not a host name or an IP address"},
        {[](auto& s) { s.setHostname("mail.example.com\r\n"); },
         "the SMTP server \"mail.example.com\\x0D\\x0A\" is not a host name or an IP address"},
        {[](auto& s) { s.setHostname("::1]:25/x"); },
         "the SMTP server \"::1]:25/x\" is not a host name or an IP address"},
        {[](auto& s) { s.setPort(70000); }, "the SMTP port 70000 is not between 1 and 65535"},
        {[](auto& s) { s.setPort(4294967295u); },
         "the SMTP port 4294967295 is not between 1 and 65535"},
        {[](auto& s) { s.setUsername(std::string("us\0er", 5)); },
         "the SMTP user name holds a NUL character"},
        {[](auto& s) { s.setPassword(std::string("pa\0ss", 5)); },
         "the SMTP password holds a NUL character"},
    };
    for (const auto& testCase : cases) {
        auto changed = session();
        testCase.change(*changed);
        expectFailure(changed, message(), MailError::Kind::invalidSettings, testCase.description);
    }
}

// Starting the same operation twice: the second start ends with alreadyStarted, while the first
// still ends with invalidMessage because its data has no recipient, and each completion runs
// exactly once.
TEST_F(SmtpSendOperationTests, aSecondStartEndsItsOwnCompletionOnly) {
    auto operation = session()->sendOperationWithData(std::string("From: a@example.com\r\n\r\n"));
    auto first = startRecorded(operation);
    auto second = startRecorded(operation);
    ASSERT_TRUE(waitForCompletion(*first));
    ASSERT_TRUE(waitForCompletion(*second));
    EXPECT_EQ(first->completions, 1);
    EXPECT_EQ(second->completions, 1);
    ASSERT_TRUE(first->error && second->error);
    EXPECT_EQ(first->error->kind, MailError::Kind::invalidMessage);
    EXPECT_EQ(second->error->kind, MailError::Kind::alreadyStarted);
}

TEST_F(SmtpSendOperationTests, operationsHaveTheirOwnConnectionIdentifiers) {
    auto shared = session();
    auto first = shared->sendOperationWithData(message());
    auto second = shared->sendOperationWithData(message());
    // Operations made by one session must still get different connection identifiers, which the
    // logger uses to tell their entries apart.
    EXPECT_NE(first->connectionID(), second->connectionID());
}

}  // namespace
