#pragma once
// The mail support that the mail screens share: the SMTP account as stored
// under "SmtpMailSetting", the address pattern, the test-mail subject, and the
// stored password.

#include <string>

#include "breathward/AppContext.h"

namespace breathward {

inline constexpr const char* kSmtpMailSettingKey = "SmtpMailSetting";

// Whole-text ICU pattern of a mail address that the sender and recipient
// fields accept, matched without trimming.
inline constexpr const char* kMailAddressPattern =
    "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,64}";

struct MailSetting {
    std::string mailAddress;
    std::string smtpServer;
    std::string port;
    std::string userName;
    std::string tls;  // "tls" from the start, "starttls" otherwise

    // Compact JSON with exactly the five keys, every value a text.
    std::string encode() const;
};

// The context's vendor identifier, "_", and the local time as "yyyyMMddHHmmss".
std::string makeVendorTimestampId(AppContext& context);
// The SMTP password stored in the context's defaults, deciphered with its
// settings' cipher key and IV; "" when none is stored or it does not decipher.
std::string loadSmtpPassword(AppContext& context);

}  // namespace breathward
