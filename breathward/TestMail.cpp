/*
 * Turns the stored SMTP account into a test mail. readTestMailAccount parses and checks the stored
 * text, using parseSmtpPort for the port. makeTestMailSession configures a session from that
 * account and a password the caller passes separately. testMailData renders the message, and
 * logSmtpConnection is the logger every session gets.
 */
#include "breathward/TestMail.h"

#include <limits>

#include "breathward/MailSupport.h"
#include "platform/core/Console.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Utf8.h"
#include "platform/mail/MessageBuilder.h"

namespace breathward {

using platform::mail::Address;
using platform::mail::ConnectionLogType;

std::optional<std::uint32_t> parseSmtpPort(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        // The sign is stripped before the digits are read: "-0" gives 0, while "-25" is refused
        // after parsing.
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value never exceeds 10 × 4294967295 + 9.
        // "4294967296" fails at its last digit, and a longer text fails as soon as it passes the
        // limit.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<TestMailAccount> readTestMailAccount(const platform::UserDefaults& defaults) {
    auto stored = defaults.string(kSmtpMailSettingKey);
    if (!stored) return std::nullopt;
    std::string parseError;
    auto parsed = platform::json::parse(*stored, platform::json::Reading::noOptions, &parseError);
    if (!parsed) {
        platform::Console::writeLine(parseError);
        return std::nullopt;
    }
    auto object = platform::json::textObject(*parsed);
    if (!object) return std::nullopt;
    // Pointers into object, which lives until the function returns; null tells a missing key apart
    // from an empty text.
    auto member = [&](const char* key) -> const std::string* {
        auto found = object->find(key);
        return found == object->end() ? nullptr : &found->second;
    };

    TestMailAccount account;
    const std::string* mailAddress = member("mailAddress");
    if (!mailAddress) return std::nullopt;
    account.mailAddress = *mailAddress;
    const std::string* smtpServer = member("smtpServer");
    if (!smtpServer) return std::nullopt;
    account.smtpServer = *smtpServer;
    const std::string* port = member("port");
    if (!port) return std::nullopt;
    auto portNumber = parseSmtpPort(*port);
    if (!portNumber) return std::nullopt;
    account.port = *portNumber;
    const std::string* userName = member("userName");
    if (!userName) return std::nullopt;
    account.userName = *userName;
    const std::string* tls = member("tls");
    // Only "tls" may be missing; an empty value selects STARTTLS in makeTestMailSession.
    account.tls = tls ? *tls : "";
    return account;
}

std::shared_ptr<platform::mail::SmtpSession> makeTestMailSession(const TestMailAccount& account,
                                                                 std::string password,
                                                                 const AppSettings& settings) {
    using namespace platform::mail;
    auto session = SmtpSession::create();
    session->setHostname(account.smtpServer);
    session->setUsername(account.userName);
    session->setPassword(std::move(password));
    session->setPort(account.port);
    session->setAuthType(AuthType::saslPlain);
    // Only the exact text "tls" selects TLS from the start; "TLS", "" and "starttls" all use
    // STARTTLS.
    session->setConnectionType(account.tls == "tls" ? ConnectionType::tls
                                                    : ConnectionType::startTLS);
    session->setConnectionLogger(&logSmtpConnection);
    // An empty path adds no CA file, leaving only the system's authorities.
    if (!settings.smtpCertificateAuthorityFile.empty()) {
        session->setCertificateAuthorityFile(settings.smtpCertificateAuthorityFile,
                                             CertificateTrust::addedToSystem);
    }
    return session;
}

platform::Result<std::string, platform::mail::MailError> testMailData(
    const std::string& from, const TestMailRecipients& recipients, const std::string& subject,
    const std::string& body) {
    platform::mail::MessageBuilder builder;
    // To is always set, even when the address is empty; the builder's data() then reports the
    // error.
    builder.header().setTo({Address::addressWithDisplayName("", recipients.to)});
    std::vector<Address> cc;
    // Empty Cc entries are skipped, and setCc is called only when one remains.
    for (const std::string* mailbox : {&recipients.cc1, &recipients.cc2}) {
        if (!mailbox->empty()) cc.push_back(Address::addressWithDisplayName("", *mailbox));
    }
    if (!cc.empty()) builder.header().setCc(std::move(cc));
    builder.header().setFrom(Address::addressWithDisplayName("", from));
    builder.header().setSubject(subject);
    builder.setTextBody(body);
    return builder.data();
}

void logSmtpConnection(std::uint64_t /*connectionID*/, ConnectionLogType type,
                       std::optional<std::string_view> data) {
    if (!data) return;
    // The login's buffers hold the password in Base64: no log ever gets them.
    if (type == ConnectionLogType::sentPrivate) return;
    // A piece that is not valid UTF-8 is dropped whole rather than written in part.
    if (!platform::isValidUtf8(*data)) return;
    std::string_view text = *data;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    platform::SystemLog::write("Connectionlogger: " + std::string(text));
}

}  // namespace breathward
