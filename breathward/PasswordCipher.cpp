/*
 * Wraps the platform AES cipher with Base64 so that the password can be stored as text: encipher
 * then encode, or decode, decipher and check UTF-8. Every failure along the way gives an empty
 * optional instead of an error.
 */
#include "breathward/PasswordCipher.h"

#include "platform/crypto/AesCipher.h"
#include "platform/crypto/Base64.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Utf8.h"

namespace breathward {

std::optional<std::string> aesEncryptToBase64(std::string_view key, std::string_view iv,
                                              std::string_view plainText) {
    // A new cipher is made on each call from the given key and IV. A key or IV it rejects gives no
    // value.
    auto cipher = platform::AesCipher::create(key, iv);
    if (!cipher) return std::nullopt;
    auto encrypted = cipher->encrypt(platform::asBytes(plainText));
    if (!encrypted) return std::nullopt;
    return platform::base64Encode(*encrypted);
}

std::optional<std::string> aesDecryptBase64(std::string_view key, std::string_view iv,
                                            std::string_view base64Text) {
    auto cipher = platform::AesCipher::create(key, iv);
    if (!cipher) return std::nullopt;
    auto decoded = platform::base64Decode(base64Text);
    if (!decoded) return std::nullopt;
    auto plain = cipher->decrypt(*decoded);
    if (!plain) return std::nullopt;
    std::string text(platform::asText(*plain));
    // Bytes that decipher but are not valid UTF-8 are rejected, so only text goes back to callers
    // such as loadSmtpPassword.
    if (!platform::isValidUtf8(text)) return std::nullopt;
    return text;
}

}  // namespace breathward
