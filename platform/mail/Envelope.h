#pragma once
// The SMTP envelope of a rendered message, read back from its header: the
// sender from From, the recipients from To and Cc, as bare mailboxes, each
// checked as the message builder checks them.

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/mail/MailError.h"

namespace platform::mail {

struct Envelope {
    std::string sender;
    std::vector<std::string> recipients;  // To, then Cc, in their order
};

// An error (invalidMessage) when From does not hold exactly one mailbox, there
// is no recipient, or an address cannot be sent.
BW_EXPORT Result<Envelope, MailError> envelopeOfMessage(std::string_view data);

// The mailboxes of an address list (RFC 5322 3.4: display names, quoted
// strings, comments, angle brackets and groups), each checked, for errors
// naming `role`.
BW_EXPORT Result<std::vector<std::string>, MailError> mailboxesOfAddressList(std::string_view value,
                                                                             std::string_view role);

}  // namespace platform::mail
