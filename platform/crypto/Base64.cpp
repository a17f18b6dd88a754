/*
 * Encodes bytes to padded standard Base64 and decodes it back. Encoding packs three bytes into a
 * 24-bit group and emits four 6-bit indices into the alphabet. Decoding strips trailing '=',
 * checks the size of the last group, maps each character through a table built at compile time,
 * and unpacks every four characters into three bytes.
 */
#include "platform/crypto/Base64.h"

#include <array>

namespace platform {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t notInAlphabet = 0xff;

// Every byte outside the alphabet maps to notInAlphabet, '=' included, so padding inside the body
// is refused.
constexpr std::array<std::uint8_t, 256> decodingTable = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(notInAlphabet);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[std::uint8_t(alphabet[i])] = std::uint8_t(i);
    return table;
}();

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> data) {
    std::string text;
    text.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t group = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += alphabet[group >> 6 & 63];
        text += alphabet[group & 63];
    }
    // A tail of one byte gives two characters and "==", so 0x4D gives "TQ==". A tail of two bytes
    // gives three characters and "=".
    if (std::size_t left = data.size() - i) {
        std::uint32_t group = data[i] << 16 | (left == 2 ? data[i + 1] << 8 : 0);
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += left == 2 ? alphabet[group >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '=') --end;
    const std::string_view body = text.substr(0, end);
    const std::size_t left = body.size() % 4;
    if (left == 1) return std::nullopt;
    // A partial last group must be followed by enough '=' to make four characters. "TQ" alone
    // fails, because its text is 2 long where 4 are needed.
    if (left != 0 && text.size() < body.size() - left + 4) return std::nullopt;
    Bytes data;
    data.reserve(body.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        std::uint8_t value = decodingTable[std::uint8_t(body[i])];
        if (value == notInAlphabet) return std::nullopt;
        group = group << 6 | value;
        if (i % 4 == 3) {
            data.push_back(std::uint8_t(group >> 16));
            data.push_back(std::uint8_t(group >> 8));
            data.push_back(std::uint8_t(group));
            group = 0;
        }
    }
    // Two characters hold one byte, three hold two; the bits left over are dropped.
    if (left == 2) data.push_back(std::uint8_t(group >> 4));
    if (left == 3) {
        data.push_back(std::uint8_t(group >> 10));
        data.push_back(std::uint8_t(group >> 2));
    }
    return data;
}

}  // namespace platform
