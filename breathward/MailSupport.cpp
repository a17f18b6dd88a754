/*
 * Turns the SMTP account into compact JSON, builds an identifier from the vendor identifier and
 * the local time, and reads back the stored SMTP password by deciphering it with the settings' key
 * and IV.
 */
#include "breathward/MailSupport.h"

#include "breathward/PasswordCipher.h"
#include "platform/core/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Json.h"

namespace breathward {

std::string MailSetting::encode() const {
    // Port and tls are strings like the rest, so all five JSON values are text.
    platform::json::Value object = {{"mailAddress", mailAddress},
                                    {"smtpServer", smtpServer},
                                    {"port", port},
                                    {"userName", userName},
                                    {"tls", tls}};
    return platform::json::writeCompact(object);
}

std::string makeVendorTimestampId(AppContext& context) {
    // If the formatter cannot be made, the time part is empty. With vendor identifier A and
    // formatted time T the result is "A_T"; with neither it is just "_".
    auto formatter = platform::DateFormatter::create("yyyyMMddHHmmss", {}, "en_US");
    std::string time = formatter ? formatter->string(platform::WallClock::now()) : "";
    return context.platform().identifierForVendor().value_or("") + "_" + time;
}

std::string loadSmtpPassword(AppContext& context) {
    const AppSettings& settings = context.settings();
    auto stored = context.standardUserDefaults().string(kPasswordSettingKey);
    // A missing value and one that fails to decipher both give "", so callers cannot tell them
    // apart.
    if (!stored) return "";
    return aesDecryptBase64(settings.passwordCipherKey, settings.passwordCipherIv, *stored)
        .value_or("");
}

}  // namespace breathward
