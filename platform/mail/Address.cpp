/*
 * Checks a mailbox before it goes into a header or the SMTP envelope, and formats offending text
 * for error messages. checkMailbox applies its tests in a fixed order (empty, total length,
 * exactly one "@", dot-atom characters on both sides, local-part length, domain dots) and reports
 * only the first that fails, as an invalidMessage error with no reply or curl code.
 */
#include "platform/mail/Address.h"

#include <algorithm>
#include <cstdio>

namespace platform::mail {

namespace {

constexpr std::size_t kMaximumMailboxLength = 254;
constexpr std::size_t kMaximumLocalPartLength = 64;

// RFC 5322 atext, spelt out: std::isalnum follows the locale.
bool isAtext(unsigned char c) {
    // ASCII ranges are tested directly; bytes at or above 0x80 fall through and fail, so any
    // mailbox with a non-ASCII byte is refused.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

bool isDotAtomText(std::string_view text) {
    // Dots may stand anywhere in the part; only the domain's ends are tested for them, later in
    // checkMailbox.
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return isAtext(c) || c == '.'; });
}

}  // namespace

Address::Address(std::string displayName, std::string mailbox)
    : displayName_(std::move(displayName)), mailbox_(std::move(mailbox)) {}

Address Address::addressWithDisplayName(std::string displayName, std::string mailbox) {
    return Address(std::move(displayName), std::move(mailbox));
}

Address Address::addressWithMailbox(std::string mailbox) { return Address({}, std::move(mailbox)); }

std::string quotedForError(std::string_view text) {
    constexpr std::size_t kLimit = 100;
    std::string quoted = "\"";
    for (unsigned char c : text.substr(0, kLimit)) {
        // Bytes from 0x80 up pass unescaped; only C0 controls and DEL become \xNN, so a line feed
        // shows as \x0A.
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    // The ellipsis after the closing quote marks that text beyond 100 bytes was cut.
    quoted += text.size() > kLimit ? "\"..." : "\"";
    return quoted;
}

Result<void, MailError> checkMailbox(std::string_view mailbox, std::string_view role) {
    auto refuse = [&](std::string why) {
        return MailError{MailError::Kind::invalidMessage, 0, 0,
                         "the " + std::string(role) + " address " + quotedForError(mailbox) + " " +
                             std::move(why)};
    };
    // An empty mailbox gets its own sentence, without the quoted text the other refusals carry.
    if (mailbox.empty())
        return MailError{MailError::Kind::invalidMessage, 0, 0,
                         "the " + std::string(role) + " address is empty"};
    if (mailbox.size() > kMaximumMailboxLength) return refuse("is longer than 254 bytes");
    auto at = mailbox.find('@');
    // Refuses both a missing "@" and a second one: for "a@b@c" the search from just after the
    // first "@" finds another.
    if (at == std::string_view::npos || mailbox.find('@', at + 1) != std::string_view::npos)
        return refuse("is not of the form name@domain");
    std::string_view local = mailbox.substr(0, at);
    std::string_view domain = mailbox.substr(at + 1);
    if (!isDotAtomText(local) || !isDotAtomText(domain))
        return refuse(
            "is not of the form name@domain with ASCII letters, digits and punctuation only");
    if (local.size() > kMaximumLocalPartLength) return refuse("has a name longer than 64 bytes");
    if (domain.front() == '.' || domain.back() == '.')
        return refuse("has a domain that starts or ends with \".\"");
    return {};
}

}  // namespace platform::mail
