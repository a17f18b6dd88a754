#pragma once
// Follows one SMTP exchange as curl's debug output shows it (internal to the
// mail library): decides what the connection logger may see of each piece,
// keeps what the error of a failed send needs (the last command and reply,
// whether the login succeeded), and knows whether the server owes a reply.
//
// What the logger gets:
//   HEADER_IN (one reply line)      received
//   HEADER_OUT (one command)        sent; sentPrivate when it starts with "AUTH "
//                                   or answers a 334 challenge
//   DATA_OUT (message data)         sent, as its size only
//   TEXT, SSL_DATA_*, DATA_IN       nothing
// Any piece that holds the password or the login's Base64 form is sentPrivate,
// whatever its type.

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Export.h"
#include "platform/mail/SmtpSession.h"

namespace platform::mail {

class BW_EXPORT SmtpDialogue {
public:
    SmtpDialogue(std::string_view username, std::string_view password);

    struct LoggedPiece {
        ConnectionLogType type;
        std::string data;
    };
    std::optional<LoggedPiece> follow(curl_infotype type, std::string_view data);

    // Whether the server accepted the login (a 235 reply).
    bool hasLoggedIn() const { return hasLoggedIn_; }
    // The verb of the last command before QUIT ("EHLO", "AUTH", "MAIL", "RCPT", "DATA"...).
    const std::string& lastCommand() const { return lastCommand_; }
    bool hasSentMessageData() const { return hasSentMessageData_; }
    // Whether the server still owes a reply: its greeting, or the answer to
    // the last command or to the message data. A QUIT owes nothing of its own.
    bool isAwaitingReply() const { return isAwaitingReply_; }
    // Whether curl has said goodbye (QUIT).
    bool isQuitting() const { return isQuitting_; }
    // The last reply line before QUIT, without its line end; its code (0 when none).
    const std::string& lastReply() const { return lastReply_; }
    int lastReplyCode() const { return lastReplyCode_; }

    // The password and the forms of the login that must never be shown.
    const std::vector<std::string>& secrets() const { return secrets_; }

private:
    bool holdsSecret(std::string_view data) const;

    std::vector<std::string> secrets_;
    bool hasLoggedIn_ = false;
    bool isAnsweringChallenge_ = false;
    bool hasSentMessageData_ = false;
    bool isQuitting_ = false;
    bool isAwaitingReply_ = true;
    std::string lastCommand_;
    std::string lastReply_;
    int lastReplyCode_ = 0;
};

}  // namespace platform::mail
