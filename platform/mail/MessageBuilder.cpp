/*
 * Renders the header, then appends the fixed MIME fields, the blank line that ends the header, and
 * the Base64 body.
 */
#include "platform/mail/MessageBuilder.h"

#include "platform/foundation/Utf8.h"
#include "platform/mail/MimeText.h"

namespace platform::mail {

Result<std::string, MailError> MessageBuilder::data() const {
    auto fields = header_.render();
    if (!fields) return fields.error();
    // The header is checked first, so a message with both a bad address and a bad body reports the
    // address.
    if (!isValidUtf8(textBody_))
        return MailError{MailError::Kind::invalidMessage, 0, 0, "the text body is not valid UTF-8"};
    std::string message = std::move(*fields);
    message +=
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n";
    // Text is encoded in its canonical form, with CRLF line ends.
    message += mime::base64Lines(mime::withCrlfLineEnds(textBody_));
    return message;
}

}  // namespace platform::mail
