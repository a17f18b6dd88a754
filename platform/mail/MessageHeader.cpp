/*
 * Renders the header fields of a plain-text mail. render checks that From and a recipient exist
 * and that the subject is UTF-8, then turns each address list into segments with
 * addressListSegments, which checks every mailbox and display name, and hands the segments to
 * mime::foldedField, which breaks lines only between them. Date and Message-ID come from values
 * fixed when the header was made, so rendering twice gives the same two fields.
 */
#include "platform/mail/MessageHeader.h"

#include "platform/core/DeviceIdentity.h"
#include "platform/foundation/Utf8.h"
#include "platform/mail/MimeText.h"

namespace platform::mail {

namespace {

MailError notUtf8(std::string_view what) {
    return MailError{MailError::Kind::invalidMessage, 0, 0,
                     "the " + std::string(what) + " is not valid UTF-8"};
}

// The segments of an address list; every address but the last ends with ",".
Result<std::vector<std::string>, MailError> addressListSegments(
    const std::vector<Address>& addresses, std::string_view role) {
    std::vector<std::string> segments;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const Address& address = addresses[i];
        // The mailbox is checked before the display name, so an address with both faults reports
        // the mailbox.
        if (auto checked = checkMailbox(address.mailbox(), role); !checked) return checked.error();
        if (!isValidUtf8(address.displayName()))
            return notUtf8("display name of the " + std::string(role) + " address " +
                           quotedForError(address.mailbox()));
        std::string mailbox = address.mailbox();
        if (address.displayName().empty()) {
            // A name-less address is written bare, without angle brackets.
            segments.push_back(" " + mailbox);
        } else {
            auto phrase = mime::phraseSegments(address.displayName());
            segments.insert(segments.end(), phrase.begin(), phrase.end());
            segments.push_back(" <" + mailbox + ">");
        }
        // The comma joins the address's last segment, so a fold never starts a line with it: [Jane
        // <j@x>, k@y] gives " Jane", " <j@x>," and " k@y".
        if (i + 1 < addresses.size()) segments.back() += ",";
    }
    return segments;
}

}  // namespace

MessageHeader::MessageHeader()
    : date_(WallClock::now()), messageIDLocalPart_(DeviceIdentity::makeUuid()) {}

std::string MessageHeader::messageID() const {
    std::string domain = "localhost";
    if (from_) {
        // The domain is what follows the last "@"; without From, or with nothing after it, it
        // stays "localhost".
        auto at = from_->mailbox().rfind('@');
        if (at != std::string::npos && at + 1 < from_->mailbox().size())
            domain = from_->mailbox().substr(at + 1);
    }
    return messageIDLocalPart_ + "@" + domain;
}

Result<std::string, MailError> MessageHeader::render() const {
    if (!from_) return MailError{MailError::Kind::invalidMessage, 0, 0, "the message has no From"};
    if (to_.empty() && cc_.empty())
        return MailError{MailError::Kind::invalidMessage, 0, 0, "the message has no recipient"};
    if (!isValidUtf8(subject_)) return notUtf8("subject");

    // From goes through the list code as a one-element list, so it gets the same checks and no
    // trailing comma.
    auto from = addressListSegments({*from_}, "From");
    if (!from) return from.error();
    auto to = addressListSegments(to_, "To");
    if (!to) return to.error();
    auto cc = addressListSegments(cc_, "Cc");
    if (!cc) return cc.error();

    std::string fields = "Date: " + mime::dateField(date_) + "\r\n";
    fields += mime::foldedField("From", *from);
    // An empty list is left out rather than written as a field with no address; the check above
    // requires that To or Cc has one.
    if (!to_.empty()) fields += mime::foldedField("To", *to);
    if (!cc_.empty()) fields += mime::foldedField("Cc", *cc);
    if (!subject_.empty())
        fields += mime::foldedField("Subject", mime::unstructuredSegments(subject_));
    fields += "Message-ID: <" + messageID() + ">\r\n";
    return fields;
}

}  // namespace platform::mail
