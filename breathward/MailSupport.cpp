#include "breathward/MailSupport.h"

#include "breathward/PasswordCipher.h"
#include "platform/core/Date.h"
#include "platform/core/DeviceIdentity.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"

namespace breathward {

std::string MailSetting::encode() const {
    platform::json::Value object = {{"mailAddress", mailAddress}, {"smtpServer", smtpServer},
                                    {"port", port},               {"userName", userName},
                                    {"tls", tls}};
    return platform::json::writeCompact(object);
}

std::string makeVendorTimestampId() {
    auto formatter = platform::DateFormatter::create("yyyyMMddHHmmss", {}, "en_US");
    std::string time = formatter ? formatter->string(platform::WallClock::now()) : "";
    return platform::DeviceIdentity::identifierForVendor().value_or("") + "_" + time;
}

std::string loadSmtpPassword() {
    auto stored = platform::UserDefaults::standard().string(kPasswordSettingKey);
    if (!stored) return "";
    auto settings = PasswordCipherSettings::current();
    return aesDecryptBase64(settings.passwordCipherKey, settings.passwordCipherIv, *stored)
        .value_or("");
}

}  // namespace breathward
