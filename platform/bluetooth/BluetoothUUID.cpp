/*
 * Parses 4-digit, 8-digit or canonical 36-character text into a 128-bit Uuid. Short values are
 * placed on the Bluetooth base UUID. Printing gives back the shortest form that describes the same
 * identifier.
 */
#include "platform/bluetooth/BluetoothUUID.h"

#include <algorithm>
#include <cctype>

namespace platform::bluetooth {

namespace {

// The Bluetooth base UUID after its first four bytes.
constexpr std::uint8_t kBaseTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

bool isHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::optional<BluetoothUUID> BluetoothUUID::fromString(std::string_view text) {
    // 36 characters is the canonical length, so parsing is left wholly to Uuid::fromString.
    if (text.size() == 36) {
        if (auto uuid = Uuid::fromString(text)) return BluetoothUUID(*uuid);
        return std::nullopt;
    }
    if ((text.size() != 4 && text.size() != 8) || !isHex(text)) return std::nullopt;
    // Left-pads to 8 digits so that both short forms fill the first four bytes. For example,
    // "180D" becomes "0000180D", giving the bytes 00 00 18 0D, and the base tail follows them.
    const std::string padded = std::string(8 - text.size(), '0') + std::string(text);
    Uuid::Bytes bytes{};
    for (size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::stoul(padded.substr(i * 2, 2), nullptr, 16));
    }
    std::copy(std::begin(kBaseTail), std::end(kBaseTail), bytes.begin() + 4);
    return BluetoothUUID(Uuid(bytes));
}

std::string BluetoothUUID::uuidString() const {
    const auto& bytes = uuid_.bytes();
    const std::string full = uuid_.uuidString();
    if (!std::equal(std::begin(kBaseTail), std::end(kBaseTail), bytes.begin() + 4)) return full;
    // On the base UUID, two leading zero bytes mean a 16-bit value, taken from characters 4 to 7
    // of the canonical text: "0000180D-…" gives "180D". An 8-digit input like "0000180D" therefore
    // prints as "180D".
    return bytes[0] == 0 && bytes[1] == 0 ? full.substr(4, 4) : full.substr(0, 8);
}

}  // namespace platform::bluetooth
