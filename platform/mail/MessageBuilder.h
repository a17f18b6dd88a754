#pragma once
// Builds one plain-text mail and renders it as RFC 5322 data: CRLF line ends,
// Date and Message-ID, MIME-Version 1.0, a text/plain UTF-8 body in Base64
// (so that no line of it can start with "." and no 8-bit data needs a server
// that takes it), encoded words for header text that is not ASCII, and folded
// header lines.

#include <string>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MessageHeader.h"

namespace platform::mail {

class BW_EXPORT MessageBuilder {
public:
    MessageHeader& header() { return header_; }
    const MessageHeader& header() const { return header_; }

    // UTF-8; its line ends may be LF, CR or CRLF.
    void setTextBody(std::string textBody) { textBody_ = std::move(textBody); }
    const std::string& textBody() const { return textBody_; }

    // The message, or why it cannot be sent (see MessageHeader::render(); a
    // body that is not valid UTF-8). SmtpSession::sendOperationWithData takes
    // either, so that the send reports a refused message through its completion.
    Result<std::string, MailError> data() const;

private:
    MessageHeader header_;
    std::string textBody_;
};

}  // namespace platform::mail
