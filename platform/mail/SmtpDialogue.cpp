/*
 * Reads curl's debug stream as an SMTP dialogue: each HEADER_IN piece is a reply line, each
 * HEADER_OUT piece a command, and DATA_OUT the message body. follow updates the flags that the
 * exchange reads during and after the transfer, and picks the log type of each piece. The
 * constructor works out the secrets once; they serve both to mark pieces private and for the
 * caller's masking of error texts.
 */
#include "platform/mail/SmtpDialogue.h"

#include "platform/crypto/Base64.h"
#include "platform/foundation/Bytes.h"

namespace platform::mail {

namespace {

std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// Only the text is folded to upper case, so the prefix must be given in upper case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

// "235 2.7.0 Accepted" gives 235; a line shorter than three characters or with a non-digit among
// its first three gives 0.
int replyCodeOf(std::string_view line) {
    if (line.size() < 3) return 0;
    int code = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

// Upper-cased up to the first blank or line end: "mail FROM:<a>" gives "MAIL".
std::string verbOf(std::string_view command) {
    std::string verb(command.substr(0, command.find_first_of(" \r\n")));
    for (char& c : verb)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return verb;
}

}  // namespace

SmtpDialogue::SmtpDialogue(std::string_view username, std::string_view password) {
    // AUTH PLAIN's message is authzid NUL authcid NUL password, with curl's
    // authzid empty; the password alone in Base64 is AUTH LOGIN's.
    std::string plain = std::string(1, '\0') + std::string(username) + '\0' + std::string(password);
    secrets_.push_back(base64Encode(asBytes(plain)));
    // An empty secret would be found in every piece and make every line private, so the password
    // forms are added only when there is a password.
    if (!password.empty()) {
        secrets_.emplace_back(password);
        secrets_.push_back(base64Encode(asBytes(password)));
    }
}

bool SmtpDialogue::holdsSecret(std::string_view data) const {
    for (const auto& secret : secrets_)
        if (data.find(secret) != std::string_view::npos) return true;
    return false;
}

std::optional<SmtpDialogue::LoggedPiece> SmtpDialogue::follow(curl_infotype type,
                                                              std::string_view data) {
    switch (type) {
        case CURLINFO_HEADER_IN: {
            std::string_view line = withoutLineEnd(data);
            int code = replyCodeOf(line);
            // Replies after QUIT are not kept, so the error describes the step that failed.
            if (!isQuitting_) {
                lastReply_ = line;
                lastReplyCode_ = code;
            }
            if (code == 235) hasLoggedIn_ = true;
            // "250-" continues a reply; any other line ends it.
            if (line.size() < 4 || line[3] != '-') isAwaitingReply_ = false;
            // After a 334 challenge, the next command is the client's answer, so it is treated as
            // part of the login.
            isAnsweringChallenge_ = code == 334;
            if (holdsSecret(data))
                return LoggedPiece{ConnectionLogType::sentPrivate, std::string(data)};
            return LoggedPiece{ConnectionLogType::received, std::string(data)};
        }
        case CURLINFO_HEADER_OUT: {
            // The challenge flag lasts for one command only.
            bool isLogin = startsWithIgnoringCase(data, "AUTH ") || isAnsweringChallenge_;
            isAnsweringChallenge_ = false;
            std::string verb = isLogin ? "AUTH" : verbOf(data);
            // curl says goodbye after a failure too: the error is about what came before.
            if (verb == "QUIT") {
                isQuitting_ = true;
            } else {
                lastCommand_ = verb;
                isAwaitingReply_ = true;
            }
            if (isLogin || holdsSecret(data))
                return LoggedPiece{ConnectionLogType::sentPrivate, std::string(data)};
            return LoggedPiece{ConnectionLogType::sent, std::string(data)};
        }
        // The message body is never logged, only its size. The server owes a reply to the end of
        // the data.
        case CURLINFO_DATA_OUT:
            hasSentMessageData_ = true;
            isAwaitingReply_ = true;
            return LoggedPiece{ConnectionLogType::sent,
                               "[message data: " + std::to_string(data.size()) + " bytes]"};
        default:
            return std::nullopt;
    }
}

}  // namespace platform::mail
