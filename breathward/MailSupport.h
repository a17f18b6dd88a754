#pragma once
// The mail support that the mail screens share: the SMTP account as stored
// under "SmtpMailSetting", the test-mail subject, and the stored password.

#include <string>

namespace breathward {

inline constexpr const char* kSmtpMailSettingKey = "SmtpMailSetting";

struct MailSetting {
    std::string mailAddress;
    std::string smtpServer;
    std::string port;
    std::string userName;
    std::string tls;  // "tls" from the start, "starttls" otherwise

    // Compact JSON with exactly the five keys, every value a text.
    std::string encode() const;
};

// The vendor identifier, "_", and the local time as "yyyyMMddHHmmss".
std::string makeVendorTimestampId();
// The stored SMTP password in clear, or "" when none is stored or it does not decipher.
std::string loadSmtpPassword();

}  // namespace breathward
