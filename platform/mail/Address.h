#pragma once
// A mail address: an optional display name and a mailbox (local@domain). The
// mailbox goes into headers and into the SMTP envelope as it is, so it is
// checked before either: only ASCII letters, digits, "." and the other
// characters an unquoted address may hold, so that no blank, line break,
// "<", ">" or "," can change a header or an SMTP command.

#include <string>
#include <string_view>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/mail/MailError.h"

namespace platform::mail {

class BW_EXPORT Address {
public:
    Address() = default;
    static Address addressWithDisplayName(std::string displayName, std::string mailbox);
    static Address addressWithMailbox(std::string mailbox);

    const std::string& displayName() const { return displayName_; }
    const std::string& mailbox() const { return mailbox_; }

private:
    Address(std::string displayName, std::string mailbox);
    std::string displayName_;
    std::string mailbox_;
};

// An error (invalidMessage) naming `role` ("To", "Cc", "From") when the
// mailbox is empty or not a plain ASCII local@domain of at most 254 bytes.
Result<void, MailError> checkMailbox(std::string_view mailbox, std::string_view role);

// The text for an error message: control characters as \xNN, at most 100 bytes.
std::string quotedForError(std::string_view text);

}  // namespace platform::mail
