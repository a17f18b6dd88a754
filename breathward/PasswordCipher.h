#pragma once
// The SMTP password is stored enciphered: AES-128-CBC with PKCS#7 under the
// application's key and IV, as Base64 text under "PasswordSetting".

#include <optional>
#include <string>
#include <string_view>

namespace breathward {

inline constexpr const char* kPasswordSettingKey = "PasswordSetting";

// No value when the cipher cannot be made or enciphering fails.
std::optional<std::string> aesEncryptToBase64(std::string_view key, std::string_view iv,
                                              std::string_view plainText);
// No value for text that is not strict Base64, cipher text that does not
// decipher, or a result that is not UTF-8.
std::optional<std::string> aesDecryptBase64(std::string_view key, std::string_view iv,
                                            std::string_view base64Text);

}  // namespace breathward
