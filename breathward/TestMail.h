#pragma once
// The test mail of the recipient screens: the SMTP account it reads from the
// stored "SmtpMailSetting", the session and message it makes of it, and the
// writer of its SMTP dialogue to the system log.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "breathward/AppSettings.h"
#include "platform/core/Result.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mail/MailError.h"
#include "platform/mail/SmtpSession.h"

namespace breathward {

struct TestMailAccount {
    std::string mailAddress;
    std::string smtpServer;
    std::uint32_t port = 0;
    std::string userName;
    std::string tls;  // exactly "tls": TLS from the start; anything else: STARTTLS
};

// An optional sign, then one or more ASCII digits, 0 to 4294967295; a minus
// sign only with the value 0. Nothing else, not even a blank.
std::optional<std::uint32_t> parseSmtpPort(std::string_view text);

// The account as stored under "SmtpMailSetting", or none when nothing usable is
// stored: no value, not JSON (its parse error goes to the console), not an
// object of texts, a missing "mailAddress", "smtpServer", "port" or
// "userName", or a port that parseSmtpPort refuses. A missing "tls" reads as "".
std::optional<TestMailAccount> readTestMailAccount(const platform::UserDefaults& defaults);

// A new session for the account. The server's certificate is checked against
// the system's authorities and the settings' extra CA file, if any.
std::shared_ptr<platform::mail::SmtpSession> makeTestMailSession(const TestMailAccount& account,
                                                                 std::string password,
                                                                 const AppSettings& settings);

struct TestMailRecipients {
    std::string to;
    std::string cc1;  // each Cc only when not empty
    std::string cc2;
};

// The rendered test mail, or why it cannot be sent (an empty or unusable address).
platform::Result<std::string, platform::mail::MailError> testMailData(
    const std::string& from, const TestMailRecipients& recipients, const std::string& subject,
    const std::string& body);

// The session's connection logger: each piece of the dialogue as one system-log
// line "Connectionlogger: <text>" without its line end. Pieces without data,
// pieces that carry the login, and text that is not UTF-8 are not written.
void logSmtpConnection(std::uint64_t connectionID, platform::mail::ConnectionLogType type,
                       std::optional<std::string_view> data);

}  // namespace breathward
