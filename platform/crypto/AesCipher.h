#pragma once
// AES in CBC mode with PKCS#7 padding, keyed by texts whose UTF-8 bytes are taken as they
// are for the key and the initialisation vector. This is what the stored SMTP password is
// enciphered with.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/core/Export.h"
#include "platform/foundation/Bytes.h"

namespace platform {

class BW_EXPORT AesCipher {
public:
    // A key of 16, 24 or 32 bytes selects AES-128, -192 or -256; the IV must be 16 bytes.
    // Any other length gives no cipher.
    static std::optional<AesCipher> create(std::string_view key, std::string_view iv);
    static bool isKeyLength(std::size_t bytes);
    static constexpr std::size_t ivLength = 16;

    AesCipher(const AesCipher&) = default;
    AesCipher& operator=(const AesCipher&) = default;
    ~AesCipher();

    // Always pads, so the result is 1 to 16 bytes longer than the plain text.
    std::optional<Bytes> encrypt(std::span<const std::uint8_t> plain) const;
    // No value when the length is not a whole number of blocks or the padding is wrong.
    std::optional<Bytes> decrypt(std::span<const std::uint8_t> cipherText) const;

    std::size_t keyLength() const { return keyLength_; }

private:
    AesCipher() = default;
    std::optional<Bytes> run(std::span<const std::uint8_t> input, bool encrypting) const;

    std::array<std::uint8_t, 32> key_{};
    std::size_t keyLength_ = 0;
    std::array<std::uint8_t, ivLength> iv_{};
};

}  // namespace platform
