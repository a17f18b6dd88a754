#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/core/DeviceIdentity.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Base64.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Utf8.h"
#include "platform/mail/MessageBuilder.h"
#include "platform/mail/SmtpSendOperation.h"
#include "platform/mail/SmtpSession.h"
#include "tests/platform/mail/SendRecorder.h"
#include "tests/servers/SmtpTestServer.h"

using namespace platform;
using namespace platform::mail;
using namespace mailtest;
using testsupport::SmtpTestServer;
using Listener = SmtpTestServer::Listener;
using Event = SmtpTestServer::Event;

namespace {

// Bounds each wait for a server event, so a failing test stops after 30 s instead of hanging.
constexpr auto kEventTimeout = std::chrono::seconds(30);

// A subject like the test mails': vendor identifier, "_", 14 digits (51 characters).
std::string vendorTimestampSubject() { return DeviceIdentity::makeUuid() + "_20261214053007"; }

// A TCP port on 127.0.0.1 where nothing listens (bound once, then closed).
int closedPort() {
    // The zeroed address has port 0, so bind lets the kernel pick a free port; getsockname reads
    // it back, and closing the socket leaves nothing listening there, so a connect to it is
    // refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// One test server for the suite, with fake credentials made for this run.
class SmtpSendTests : public ::testing::Test {
protected:
    // The server is made once for the whole suite; any failure to start it is kept in
    // startProblem, which every SetUp checks so each test fails with that text rather than with a
    // connection error.
    static void SetUpTestSuite() { s_mail = new testsupport::SuiteSmtpServer; }
    static void TearDownTestSuite() {
        delete s_mail;
        s_mail = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(s_mail->startProblem, "");
        mainThread_ = std::this_thread::get_id();
        RunLoop::main();
    }

    static ConnectionType connectionTypeOf(Listener listener) {
        // The plain listener is driven as STARTTLS so that the client asks for TLS and the
        // server's lack of it ends the send; every other listener but starttls uses implicit TLS.
        return listener == Listener::starttls || listener == Listener::plain
                   ? ConnectionType::startTLS
                   : ConnectionType::tls;
    }

    static std::shared_ptr<SmtpSession> session(Listener listener,
                                                const std::string& password = s_mail->password) {
        auto session = SmtpSession::create();
        session->setHostname("127.0.0.1");
        session->setPort(static_cast<std::uint32_t>(s_mail->server.port(listener)));
        session->setUsername(s_mail->user);
        session->setPassword(password);
        session->setAuthType(AuthType::saslPlain);
        session->setConnectionType(connectionTypeOf(listener));
        // onlyThisFile trusts the test server's own authority alone; the certificate tests replace
        // this setting.
        session->setCertificateAuthorityFile(s_mail->server.caFile(),
                                             CertificateTrust::onlyThisFile);
        // The second value is the reply wait, as the stall test shows by shortening only that one.
        session->setTimeouts(
            {std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::seconds(30)});
        return session;
    }

    static MessageBuilder testMail(const std::string& subject, std::vector<Address> cc = {}) {
        MessageBuilder builder;
        builder.header().setTo({Address::addressWithDisplayName("", "to@example.com")});
        // Cc is set only when given, so the default message has a To alone.
        if (!cc.empty()) builder.header().setCc(std::move(cc));
        builder.header().setFrom(Address::addressWithDisplayName("", "sender@example.jp"));
        builder.header().setSubject(subject);
        builder.setTextBody("Hello World, this is a test message! from Alert");
        return builder;
    }

    struct Sent {
        std::shared_ptr<SendRecord> record;
        std::uint64_t connectionID = 0;
    };

    // Sends and waits for the completion; checks what every send must keep.
    Sent send(const std::shared_ptr<SmtpSession>& session, Result<std::string, MailError> data,
              const std::vector<std::string>& secrets = {}) {
        auto record = std::make_shared<SendRecord>();
        session->setConnectionLogger(recordingLogger(record));
        auto operation = session->sendOperationWithData(std::move(data));
        startRecorded(operation, record);
        // Zero here shows start() posts the completion rather than calling it.
        EXPECT_EQ(record->completions, 0) << "the completion ran inside start()";
        EXPECT_TRUE(waitForCompletion(*record)) << "no completion";
        EXPECT_EQ(record->completions, 1);
        EXPECT_EQ(record->completionThread, mainThread_);
        // Every send, passing or failing, is checked for secrets in the log and in the error text.
        expectNoSecretOutsidePrivate(*record, operation->connectionID(), secrets);
        return {record, operation->connectionID()};
    }

    // No log piece but the private ones, and no error text, holds a secret;
    // the logger ran on the worker thread, before the completion, with text
    // only (no TLS records).
    void expectNoSecretOutsidePrivate(const SendRecord& record, std::uint64_t connectionID,
                                      std::vector<std::string> secrets) const {
        // The suite password is always searched for; callers add extra secrets, such as a wrong
        // password.
        for (const std::string& password : {s_mail->password}) secrets.push_back(password);
        std::vector<std::string> forms;
        for (const auto& secret : secrets) {
            forms.push_back(secret);
            forms.push_back(base64Encode(asBytes(secret)));
            // Each secret is searched in three forms: as given, in Base64, and as the Base64 of
            // NUL, user, NUL, secret, which is the string an AUTH PLAIN line carries.
            forms.push_back(
                base64Encode(asBytes(std::string(1, '\0') + s_mail->user + '\0' + secret)));
        }
        for (const auto& entry : record.logEntries()) {
            // Entries must come from the worker thread that ran the exchange, and none may arrive
            // after the completion.
            EXPECT_NE(entry.thread, mainThread_);
            EXPECT_FALSE(entry.isAfterCompletion);
            EXPECT_EQ(entry.connectionID, connectionID);
            bool isError = entry.type == ConnectionLogType::errorParse ||
                           entry.type == ConnectionLogType::errorReceived ||
                           entry.type == ConnectionLogType::errorSent;
            // The three error types carry no data, and every other type must carry some.
            EXPECT_EQ(entry.data.has_value(), !isError);
            // Private pieces may hold the login, so only the other pieces are scanned.
            if (!entry.data || entry.type == ConnectionLogType::sentPrivate) continue;
            EXPECT_TRUE(isValidUtf8(*entry.data));
            for (unsigned char c : *entry.data)
                EXPECT_TRUE(c >= 0x20 || c == '\r' || c == '\n') << "binary data logged";
            for (const auto& form : forms)
                EXPECT_EQ(entry.data->find(form), std::string::npos) << *entry.data;
        }
        if (record.error) {
            for (const auto& form : forms)
                EXPECT_EQ(record.error->description.find(form), std::string::npos)
                    << record.error->description;
        }
    }

    static std::vector<std::string> logged(const SendRecord& record, ConnectionLogType type) {
        std::vector<std::string> lines;
        for (const auto& entry : record.logEntries())
            if (entry.type == type && entry.data) lines.push_back(*entry.data);
        return lines;
    }

    static bool anyStartsWith(const std::vector<std::string>& lines, std::string_view prefix) {
        // rfind(prefix, 0) can only match at position 0, so this is a starts-with test.
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    static std::optional<Event> waitForEvent(
        std::size_t first, Listener listener, const std::string& name,
        const std::function<bool(const Event&)>& also = [](const Event&) { return true; }) {
        // Only events at or after index first count, so events left by earlier tests on the shared
        // server are ignored; also narrows the match further.
        return s_mail->server.waitForEvent(
            first,
            [&](const Event& event) {
                return event.value("server", "") == SmtpTestServer::nameOf(listener) &&
                       event.value("event", "") == name && also(event);
            },
            kEventTimeout);
    }

    static std::vector<Event> eventsNamed(std::size_t first, Listener listener,
                                          const std::string& name) {
        std::vector<Event> found;
        for (const auto& event : s_mail->server.eventsSince(first))
            if (event.value("server", "") == SmtpTestServer::nameOf(listener) &&
                event.value("event", "") == name)
                found.push_back(event);
        return found;
    }

    static Event messageWithSubject(std::size_t first, Listener listener,
                                    const std::string& subject) {
        // Matches by subject because the server holds mail from every test; the UUID in each
        // subject keeps them apart. When nothing arrives, the test fails and gets an empty object
        // back.
        auto event = waitForEvent(first, listener, "message", [&](const Event& event) {
            return event.value("subject", "") == subject;
        });
        EXPECT_TRUE(event) << "the server received no message with the subject " << subject;
        return event.value_or(Event::object());
    }

    std::thread::id mainThread_;
    static inline testsupport::SuiteSmtpServer* s_mail = nullptr;
};

std::vector<std::string> mailboxesOf(const Event& list) {
    std::vector<std::string> mailboxes;
    // Each entry of a parsed address list has an address field; display names are dropped.
    for (const auto& entry : list) mailboxes.push_back(entry.value("address", ""));
    return mailboxes;
}

TEST_F(SmtpSendTests, aMailArrivesOverStartTlsAndTlsAfterAuthPlainIntact) {
    // Lines that start with dots, a lone-dot line and Japanese text check that the body comes
    // through SMTP's dot handling and Base64 unchanged.
    const std::string body =
        "Hello World, this is a test message! from Alert\n"
        ".a line that starts with a dot\n"
        "..and one with two\n"
        ".\n"
        "日本語の本文：アルコール検査のテスト送信です。\n"
        "last line";
    const std::vector<std::vector<Address>> ccLists = {
        {Address::addressWithDisplayName("", "cc1@example.com")},
        {Address::addressWithDisplayName("", "cc1@example.com"),
         Address::addressWithDisplayName("", "cc2@example.org")},
    };
    for (Listener listener : {Listener::starttls, Listener::tls}) {
        for (const auto& cc : ccLists) {
            SCOPED_TRACE(SmtpTestServer::nameOf(listener) + std::string(" with Cc ") +
                         std::to_string(cc.size()));
            const std::string subject = vendorTimestampSubject();
            // 36 UUID characters, an underscore and 14 digits: 36 + 1 + 14 = 51.
            ASSERT_EQ(subject.size(), 51u);
            auto builder = testMail(subject, cc);
            builder.setTextBody(body);
            auto data = builder.data();
            ASSERT_TRUE(data);
            // Events before this index belong to earlier sends and are skipped.
            std::size_t first = s_mail->server.eventCount();

            auto sent = send(session(listener), data);
            ASSERT_FALSE(sent.record->error) << sent.record->error->description;

            auto auth = waitForEvent(first, listener, "auth");
            ASSERT_TRUE(auth);
            EXPECT_EQ((*auth)["method"], "PLAIN");
            EXPECT_EQ((*auth)["username"], s_mail->user);
            EXPECT_EQ((*auth)["accepted"], true);
            // secure is true on both listeners, so on the STARTTLS listener the login came only
            // after the upgrade.
            EXPECT_EQ((*auth)["secure"], true);

            Event message = messageWithSubject(first, listener, subject);
            EXPECT_EQ(message["secure"], true);
            EXPECT_EQ(message["user"], s_mail->user);
            EXPECT_EQ(message["envelope"]["mailFrom"], "sender@example.jp");
            std::vector<std::string> recipients = {"to@example.com"};
            for (const auto& address : cc) recipients.push_back(address.mailbox());
            // The envelope lists the To mailbox, then each Cc mailbox, in header order.
            EXPECT_EQ(message["envelope"]["rcptTo"].get<std::vector<std::string>>(), recipients);
            EXPECT_EQ(mailboxesOf(message["from"]), std::vector<std::string>{"sender@example.jp"});
            EXPECT_EQ(mailboxesOf(message["to"]), std::vector<std::string>{"to@example.com"});
            EXPECT_EQ(mailboxesOf(message["cc"]),
                      std::vector<std::string>(recipients.begin() + 1, recipients.end()));
            EXPECT_EQ(message["contentType"], "text/plain");
            EXPECT_EQ(message.value("text", ""), body);
            EXPECT_FALSE(message["messageId"].is_null());
            EXPECT_FALSE(message["date"].is_null());
            // What arrived is what the builder wrote, byte for byte.
            auto raw = base64Decode(message.value("raw", ""));
            ASSERT_TRUE(raw);
            // Byte-for-byte equality shows the sending path added nothing and the server's undoing
            // of dot-stuffing gave back the exact data.
            EXPECT_TRUE(asText(*raw) == *data);

            auto received = logged(*sent.record, ConnectionLogType::received);
            auto sentLines = logged(*sent.record, ConnectionLogType::sent);
            auto privateLines = logged(*sent.record, ConnectionLogType::sentPrivate);
            EXPECT_TRUE(anyStartsWith(received, "220 "));
            EXPECT_TRUE(anyStartsWith(received, "235 "));
            EXPECT_TRUE(anyStartsWith(sentLines, "EHLO "));
            // STARTTLS is sent only to the STARTTLS listener; with implicit TLS the connection is
            // encrypted from the start.
            EXPECT_EQ(anyStartsWith(sentLines, "STARTTLS"), listener == Listener::starttls);
            EXPECT_TRUE(anyStartsWith(sentLines, "MAIL FROM:<sender@example.jp>"));
            EXPECT_TRUE(anyStartsWith(sentLines, "RCPT TO:<to@example.com>"));
            EXPECT_TRUE(anyStartsWith(sentLines, "DATA"));
            EXPECT_TRUE(anyStartsWith(sentLines, "[message data: "));
            // The AUTH line appears only as sentPrivate, never as plain sent.
            EXPECT_FALSE(anyStartsWith(sentLines, "AUTH"));
            EXPECT_TRUE(anyStartsWith(privateLines, "AUTH PLAIN"));
        }
    }
}

TEST_F(SmtpSendTests, japaneseSubjectAndDisplayNamesArriveDecoded) {
    const std::string subject =
        "【テスト】アルコール検査結果のお知らせ " + DeviceIdentity::makeUuid();
    MessageBuilder builder = testMail(subject);
    builder.header().setTo({Address::addressWithDisplayName("山田 太郎", "to@example.com")});
    // A comma in an ASCII name takes the quoted-string path end to end.
    builder.header().setCc({Address::addressWithDisplayName("Yamada, Hanako", "cc@example.com")});
    builder.header().setFrom(
        Address::addressWithDisplayName("運航管理 送信係", "sender@example.jp"));
    std::size_t first = s_mail->server.eventCount();
    auto sent = send(session(Listener::tls), builder.data());
    ASSERT_FALSE(sent.record->error) << sent.record->error->description;
    Event message = messageWithSubject(first, Listener::tls, subject);
    EXPECT_EQ(message["to"][0]["name"], "山田 太郎");
    EXPECT_EQ(message["cc"][0]["name"], "Yamada, Hanako");
    EXPECT_EQ(message["from"][0]["name"], "運航管理 送信係");
    EXPECT_EQ(message["from"][0]["address"], "sender@example.jp");
}

TEST_F(SmtpSendTests, aWrongPasswordIsALoginErrorAndNothingIsSent) {
    // A random wrong password, passed to send() as a secret so that it and its Base64 forms may
    // appear only in private pieces.
    const std::string wrongPassword = testsupport::randomText(24);
    for (Listener listener : {Listener::starttls, Listener::tls}) {
        SCOPED_TRACE(SmtpTestServer::nameOf(listener));
        std::size_t first = s_mail->server.eventCount();
        auto sent = send(session(listener, wrongPassword),
                         testMail(vendorTimestampSubject()).data(), {wrongPassword});
        ASSERT_TRUE(sent.record->error);
        EXPECT_EQ(sent.record->error->kind, MailError::Kind::login)
            << sent.record->error->description;
        // 535 is the server's reply refusing the login.
        EXPECT_EQ(sent.record->error->replyCode, 535);
        EXPECT_NE(sent.record->error->description.find("refused the login"), std::string::npos)
            << sent.record->error->description;
        auto auth = waitForEvent(first, listener, "auth");
        ASSERT_TRUE(auth);
        EXPECT_EQ((*auth)["accepted"], false);
        // Waiting for close means the server has recorded all it will for this connection, so the
        // empty checks below cannot pass early.
        ASSERT_TRUE(waitForEvent(first, listener, "close"));
        EXPECT_TRUE(eventsNamed(first, listener, "mailFrom").empty());
        EXPECT_TRUE(eventsNamed(first, listener, "message").empty());
        EXPECT_TRUE(anyStartsWith(logged(*sent.record, ConnectionLogType::sentPrivate), "AUTH"));
    }
}

// Verification is always on: without the authority that signed the server's
// certificate, whether the file adds to the system's trust or stands alone,
// the send ends before the login.
TEST_F(SmtpSendTests, aCertificateFromAnUntrustedAuthorityIsRefusedBeforeTheLogin) {
    struct Case {
        const char* name;
        bool hasFile;
        CertificateTrust trust;
    };
    // None of the three setups includes the test server's authority: another authority alone,
    // another authority with the system's, and the system's alone through an empty path.
    const Case cases[] = {
        {"another authority alone", true, CertificateTrust::onlyThisFile},
        {"another authority and the system's", true, CertificateTrust::addedToSystem},
        {"the system's authorities", false, CertificateTrust::addedToSystem},
    };
    for (Listener listener : {Listener::starttls, Listener::tls}) {
        for (const auto& testCase : cases) {
            SCOPED_TRACE(SmtpTestServer::nameOf(listener) + std::string(": ") + testCase.name);
            auto untrusting = session(listener);
            untrusting->setCertificateAuthorityFile(
                testCase.hasFile ? s_mail->server.otherCaFile() : std::filesystem::path(),
                testCase.trust);
            std::size_t first = s_mail->server.eventCount();
            auto sent = send(untrusting, testMail(vendorTimestampSubject()).data());
            ASSERT_TRUE(sent.record->error);
            EXPECT_EQ(sent.record->error->kind, MailError::Kind::certificate)
                << sent.record->error->description;
            EXPECT_EQ(sent.record->error->curlCode, CURLE_PEER_FAILED_VERIFICATION);
            if (listener == Listener::starttls) {
                // Waiting for close makes the auth check below see everything the server recorded
                // for this connection.
                ASSERT_TRUE(waitForEvent(first, listener, "close"));
            }
            EXPECT_TRUE(eventsNamed(first, listener, "auth").empty());
            EXPECT_TRUE(logged(*sent.record, ConnectionLogType::sentPrivate).empty());
        }
    }
}

TEST_F(SmtpSendTests, theCaFileCanAddToTheSystemsTrust) {
    auto trusting = session(Listener::starttls);
    // With the right authority file, addedToSystem also succeeds, so the file is used in that mode
    // as well.
    trusting->setCertificateAuthorityFile(s_mail->server.caFile(), CertificateTrust::addedToSystem);
    auto sent = send(trusting, testMail(vendorTimestampSubject()).data());
    EXPECT_FALSE(sent.record->error) << sent.record->error->description;
}

TEST_F(SmtpSendTests, aServerWithoutStartTlsGetsNothingInClear) {
    std::size_t first = s_mail->server.eventCount();
    // The plain listener offers no STARTTLS, and the client, set to startTLS, must stop after
    // EHLO.
    auto sent = send(session(Listener::plain), testMail(vendorTimestampSubject()).data());
    ASSERT_TRUE(sent.record->error);
    EXPECT_EQ(sent.record->error->kind, MailError::Kind::tlsUnavailable)
        << sent.record->error->description;
    ASSERT_TRUE(waitForEvent(first, Listener::plain, "close"));
    EXPECT_TRUE(eventsNamed(first, Listener::plain, "auth").empty());
    EXPECT_TRUE(eventsNamed(first, Listener::plain, "mailFrom").empty());
    auto sentLines = logged(*sent.record, ConnectionLogType::sent);
    EXPECT_TRUE(anyStartsWith(sentLines, "EHLO "));
    EXPECT_FALSE(anyStartsWith(sentLines, "MAIL"));
    EXPECT_TRUE(logged(*sent.record, ConnectionLogType::sentPrivate).empty());
}

// curl skips the login when the server offers no AUTH, and gives up when it
// offers no AUTH PLAIN; either way the message must not go out.
TEST_F(SmtpSendTests, aServerThatOffersNoAuthPlainGetsNoMessage) {
    // CURLE_ABORTED_BY_CALLBACK shows the operation stopped curl itself when the login was
    // skipped; CURLE_LOGIN_DENIED comes from curl when PLAIN is not offered. Both map to
    // authenticationUnavailable.
    for (auto [listener, curlCode] : {std::pair{Listener::noauth, CURLE_ABORTED_BY_CALLBACK},
                                      std::pair{Listener::loginonly, CURLE_LOGIN_DENIED}}) {
        SCOPED_TRACE(SmtpTestServer::nameOf(listener));
        std::size_t first = s_mail->server.eventCount();
        auto sent = send(session(listener), testMail(vendorTimestampSubject()).data());
        ASSERT_TRUE(sent.record->error);
        EXPECT_EQ(sent.record->error->kind, MailError::Kind::authenticationUnavailable)
            << sent.record->error->description;
        EXPECT_EQ(sent.record->error->curlCode, curlCode);
        ASSERT_TRUE(waitForEvent(first, listener, "close"));
        EXPECT_TRUE(eventsNamed(first, listener, "auth").empty());
        EXPECT_TRUE(eventsNamed(first, listener, "message").empty());
        EXPECT_TRUE(logged(*sent.record, ConnectionLogType::sentPrivate).empty());
    }
}

TEST_F(SmtpSendTests, refusedSenderAndRecipientSayWhichWasRefused) {
    struct Case {
        const char* name;
        std::string from;
        std::vector<Address> cc;
        MailError::Kind kind;
    };
    // The test server refuses addresses at refused.invalid with 550; a refused sender gives
    // senderRefused, a refused Cc recipient gives recipientRefused, and the text names the
    // address.
    const Case cases[] = {
        {"sender", "someone@refused.invalid", {}, MailError::Kind::senderRefused},
        {"recipient",
         "sender@example.jp",
         {Address::addressWithDisplayName("", "cc@refused.invalid")},
         MailError::Kind::recipientRefused},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::size_t first = s_mail->server.eventCount();
        auto builder = testMail(vendorTimestampSubject(), testCase.cc);
        builder.header().setFrom(Address::addressWithDisplayName("", testCase.from));
        auto sent = send(session(Listener::tls), builder.data());
        ASSERT_TRUE(sent.record->error);
        EXPECT_EQ(sent.record->error->kind, testCase.kind) << sent.record->error->description;
        EXPECT_EQ(sent.record->error->replyCode, 550);
        EXPECT_NE(sent.record->error->description.find("refused.invalid refused"),
                  std::string::npos)
            << sent.record->error->description;
        ASSERT_TRUE(waitForEvent(first, Listener::tls, "close"));
        EXPECT_TRUE(eventsNamed(first, Listener::tls, "message").empty());
    }
}

TEST_F(SmtpSendTests, aRefusedConnectionFailsAsAConnectionError) {
    // Both connection types fail the same way on a refused TCP connect, before any TLS starts.
    for (ConnectionType type : {ConnectionType::startTLS, ConnectionType::tls}) {
        auto refused = session(Listener::starttls);
        refused->setConnectionType(type);
        refused->setPort(static_cast<std::uint32_t>(closedPort()));
        auto sent = send(refused, testMail(vendorTimestampSubject()).data());
        ASSERT_TRUE(sent.record->error);
        EXPECT_EQ(sent.record->error->kind, MailError::Kind::connection)
            << sent.record->error->description;
        EXPECT_EQ(sent.record->error->curlCode, CURLE_COULDNT_CONNECT);
        EXPECT_NE(sent.record->error->description.find("could not connect to the SMTP server "
                                                       "127.0.0.1 port "),
                  std::string::npos)
            << sent.record->error->description;
    }
}

// A server that takes the connection and then says nothing: the time-outs
// end the send.
TEST_F(SmtpSendTests, aSilentServerTimesOut) {
    // The socket listens but never accepts or writes; the kernel still completes the TCP handshake
    // from the backlog, so the client connects and then waits for a greeting that never comes.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    for (ConnectionType type : {ConnectionType::startTLS, ConnectionType::tls}) {
        auto silent = session(Listener::starttls);
        silent->setConnectionType(type);
        silent->setPort(ntohs(address.sin_port));
        // Short time-outs keep the test quick; whichever one ends the wait, the kind must be
        // timedOut.
        silent->setTimeouts(
            {std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(5)});
        auto sent = send(silent, testMail(vendorTimestampSubject()).data());
        ASSERT_TRUE(sent.record->error);
        EXPECT_EQ(sent.record->error->kind, MailError::Kind::timedOut)
            << sent.record->error->description;
    }
    // Closed only after both connection types have used it.
    close(listener);
}

// A server that stops answering in the middle of the exchange (the test
// server stalls for addresses at stall.invalid): the send fails as timed out
// once one reply has waited the session's reply time-out. A second wait for
// the same silent server (curl's QUIT) would end past the deadline.
TEST_F(SmtpSendTests, aServerThatStopsAnsweringTimesOutAfterOneReplyWait) {
    // One reply wait of 1 s fits the 1.5 s deadline; a second 1 s wait for the same silent server
    // would push the completion to about 2 s and miss it.
    constexpr auto kReplyTimeout = std::chrono::seconds(1);
    constexpr double kDeadlineSeconds = 1.5;
    struct Case {
        const char* after;
        const char* from;
        const char* to;
    };
    // The stall.invalid address chooses where the server stops: after MAIL FROM, after RCPT TO, or
    // after the message data.
    const Case cases[] = {
        {"MAIL", "mail@stall.invalid", "to@example.com"},
        {"RCPT", "sender@example.jp", "rcpt@stall.invalid"},
        {"data", "sender@example.jp", "data@stall.invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("the server stalls after ") + c.after);
        MessageBuilder builder;
        builder.header().setFrom(Address::addressWithDisplayName("", c.from));
        builder.header().setTo({Address::addressWithDisplayName("", c.to)});
        builder.header().setSubject(vendorTimestampSubject());
        builder.setTextBody("Hello World, this is a test message! from Alert");
        auto stalling = session(Listener::starttls);
        // Only the reply time-out is short; the first and third stay long, so they cannot be what
        // ends the send.
        stalling->setTimeouts({std::chrono::seconds(5), kReplyTimeout, std::chrono::seconds(30)});
        auto record = std::make_shared<SendRecord>();
        stalling->setConnectionLogger(recordingLogger(record));
        std::size_t first = s_mail->server.eventCount();
        auto operation = stalling->sendOperationWithData(builder.data());
        startRecorded(operation, record);

        // The wait for the reply begins where the server stalls, whatever the
        // connection and the login took before.
        EXPECT_TRUE(waitForEvent(first, Listener::starttls, "stalled", [&](const Event& event) {
            return event["after"] == c.after;
        })) << "the server never reached its stall";
        // The deadline clock starts after the stalled event, so time spent connecting and logging
        // in does not count.
        bool isInTime = waitForCompletion(*record, kDeadlineSeconds);
        EXPECT_TRUE(isInTime) << "no completion within " << kDeadlineSeconds
                              << " s of the stall, with a 1 s reply time-out";
        if (!isInTime) {
            // When late, waits the default time as well, so the completion count and error kind
            // are still checked.
            ASSERT_TRUE(waitForCompletion(*record)) << "no completion at all";
        }
        EXPECT_EQ(record->completions, 1);
        ASSERT_TRUE(record->error);
        EXPECT_EQ(record->error->kind, MailError::Kind::timedOut) << record->error->description;
        EXPECT_EQ(record->error->curlCode, CURLE_OPERATION_TIMEDOUT);
        // The secret checks run here by hand, since this test starts the operation without send().
        expectNoSecretOutsidePrivate(*record, operation->connectionID(), {});
    }
}

TEST_F(SmtpSendTests, theOperationKeepsItsSessionUntilTheCompletionHasRun) {
    auto record = std::make_shared<SendRecord>();
    std::weak_ptr<SmtpSession> weakSession;
    {
        auto dropped = session(Listener::tls);
        weakSession = dropped;
        startRecorded(dropped->sendOperationWithData(testMail(vendorTimestampSubject()).data()),
                      record);
    }
    // After the block, the operation still holds the session while the send runs.
    EXPECT_FALSE(weakSession.expired());
    ASSERT_TRUE(waitForCompletion(*record));
    EXPECT_EQ(record->completions, 1);
    EXPECT_FALSE(record->error) << record->error->description;
    // Once the completion has run, the operation releases the session.
    EXPECT_TRUE(weakSession.expired());
}

TEST_F(SmtpSendTests, concurrentSendsEachCompleteOnceOnTheMainThread) {
    std::vector<std::shared_ptr<SendRecord>> records;
    std::vector<std::string> subjects;
    std::size_t first = s_mail->server.eventCount();
    // All six sends start before any is waited on, alternating between the two listeners, so they
    // are in flight together.
    for (int i = 0; i < 6; ++i) {
        subjects.push_back(vendorTimestampSubject());
        auto listener = i % 2 ? Listener::tls : Listener::starttls;
        records.push_back(startRecorded(
            session(listener)->sendOperationWithData(testMail(subjects.back()).data())));
    }
    for (const auto& record : records) ASSERT_TRUE(waitForCompletion(*record));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]->completions, 1);
        EXPECT_EQ(records[i]->completionThread, mainThread_);
        EXPECT_FALSE(records[i]->error) << records[i]->error->description;
        // Each subject must have arrived on the listener its send used.
        messageWithSubject(first, i % 2 ? Listener::tls : Listener::starttls, subjects[i]);
    }
}

}  // namespace
