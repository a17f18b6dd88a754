/*
 * Converts a Uuid to and from its 36-character text: dashes at four fixed offsets, two hexadecimal
 * digits per byte.
 */
#include "platform/foundation/Uuid.h"

namespace platform {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four dashes split the 36 characters into 8-4-4-4-12; the other 32 places are hexadecimal
// digits.
bool isDashPosition(size_t at) { return at == 8 || at == 13 || at == 18 || at == 23; }

}  // namespace

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    size_t digit = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if (isDashPosition(at)) {
            if (text[at] != '-') return std::nullopt;
            continue;
        }
        const int value = hexValue(text[at]);
        if (value < 0) return std::nullopt;
        // Each digit shifts into the low half of byte digit/2: from "E6", byte 0 becomes 0x0E,
        // then 0xE6.
        bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] << 4 | value);
        ++digit;
    }
    return Uuid(bytes);
}

std::string Uuid::uuidString() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes_.size(); ++i) {
        // A dash before bytes 4, 6, 8 and 10 lands at text offsets 8, 13, 18 and 23, the ones
        // fromString expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kDigits[bytes_[i] >> 4]);
        text.push_back(kDigits[bytes_[i] & 0x0F]);
    }
    return text;
}

}  // namespace platform
