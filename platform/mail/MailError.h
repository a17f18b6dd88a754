#pragma once
// Why a mail could not be built or sent: what failed, the server's reply code
// when it answered, and a sentence that never holds the password or the
// login's Base64 form.

#include <string>

#include "platform/core/Export.h"

namespace platform::mail {

struct MailError {
    enum class Kind {
        invalidSettings,            // host, port, user name or password cannot be used
        invalidMessage,             // the message or one of its addresses cannot be sent
        connection,                 // no connection to the server, or it broke off
        timedOut,                   // the server took too long to answer
        tlsUnavailable,             // the server offers no STARTTLS; nothing was sent
        tls,                        // the TLS handshake failed
        certificate,                // the server's certificate is not trusted or not for it
        authenticationUnavailable,  // the server offers no AUTH PLAIN; nothing was sent
        login,                      // the server refused the user name or password
        senderRefused,              // the server refused MAIL FROM
        recipientRefused,           // the server refused a RCPT TO
        messageRefused,             // the server refused DATA or the message itself
        protocol,                   // the exchange failed in another way
        alreadyStarted,             // a send operation was started a second time
    };

    Kind kind = Kind::protocol;
    int replyCode = 0;  // the server's last reply code before the failure; 0: none
    int curlCode = 0;   // curl's CURLcode; 0 when curl was not involved
    std::string description;
};

// The kind's name as written above, for logs and test output.
BW_EXPORT const char* nameOf(MailError::Kind kind);

}  // namespace platform::mail
