#pragma once
// One SMTP exchange on libcurl (internal to the mail library): connect and
// secure the connection, log in with AUTH PLAIN, send the envelope and the
// message. Runs on the calling thread, bounded by the time-outs.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/core/Result.h"
#include "platform/mail/Envelope.h"
#include "platform/mail/MailError.h"
#include "platform/mail/SmtpSession.h"

namespace platform::mail {

struct SmtpExchangeSettings {
    std::string hostname;
    std::uint32_t port = 0;
    ConnectionType connectionType = ConnectionType::startTLS;
    std::string username;
    std::string password;
    std::filesystem::path certificateAuthorityFile;
    CertificateTrust certificateTrust = CertificateTrust::addedToSystem;
    SmtpTimeouts timeouts;
    ConnectionLogger logger;
    std::uint64_t connectionID = 0;
};

// The server's URL (smtps://host:port/ or smtp://host:port/), or why the
// settings cannot be used (invalidSettings).
Result<std::string, MailError> smtpUrl(const SmtpExchangeSettings& settings);

// Sends the message (CRLF line ends) to the envelope's recipients.
Result<void, MailError> runSmtpExchange(const SmtpExchangeSettings& settings,
                                        const Envelope& envelope, const std::string& message);

}  // namespace platform::mail
