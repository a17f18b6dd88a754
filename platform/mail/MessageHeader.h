#pragma once
// The header of a mail that MessageBuilder renders: its addresses and subject,
// and the date and message identifier it was given when it was made.

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Date.h"
#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/mail/Address.h"
#include "platform/mail/MailError.h"

namespace platform::mail {

class BW_EXPORT MessageHeader {
public:
    // Dated now (WallClock), with a new random message identifier.
    MessageHeader();

    void setTo(std::vector<Address> to) { to_ = std::move(to); }
    const std::vector<Address>& to() const { return to_; }
    void setCc(std::vector<Address> cc) { cc_ = std::move(cc); }
    const std::vector<Address>& cc() const { return cc_; }
    void setFrom(Address from) { from_ = std::move(from); }
    const std::optional<Address>& from() const { return from_; }
    // UTF-8; an empty subject writes no Subject field.
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    const std::string& subject() const { return subject_; }

    Date date() const { return date_; }
    // "<random>@<the From address's domain>", as the Message-ID field holds it
    // between angle brackets.
    std::string messageID() const;

    // The header fields, folded, each ended by CRLF (no blank line after
    // them). An error when an address cannot be sent (see checkMailbox), From
    // is missing, there is no recipient, or a text is not valid UTF-8.
    Result<std::string, MailError> render() const;

private:
    std::vector<Address> to_;
    std::vector<Address> cc_;
    std::optional<Address> from_;
    std::string subject_;
    Date date_;
    std::string messageIDLocalPart_;
};

}  // namespace platform::mail
