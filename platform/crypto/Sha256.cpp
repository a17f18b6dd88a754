/*
 * Hashes bytes, or a text's bytes, with OpenSSL's one-shot EVP_Digest and spells the digest as
 * lower-case hexadecimal.
 */
#include "platform/crypto/Sha256.h"

#include <openssl/evp.h>

#include <array>

#include "platform/foundation/Bytes.h"

namespace platform {

std::string sha256Hex(std::span<const std::uint8_t> data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    // Only a failed allocation gets here; an empty text then matches no digest.
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return {};
    static constexpr std::string_view hexDigits = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte becomes two digits, high nibble first, so 0xA5 gives "a5".
        hex += hexDigits[digest[i] >> 4];
        hex += hexDigits[digest[i] & 15];
    }
    return hex;
}

std::string sha256Hex(std::string_view text) { return sha256Hex(asBytes(text)); }

}  // namespace platform
