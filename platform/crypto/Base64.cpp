#include "platform/crypto/Base64.h"

#include <array>

namespace platform {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t notInAlphabet = 0xff;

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
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes data;
    data.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool isLast = i + 4 == text.size();
        std::size_t padding = 0;
        if (isLast) padding = text[i + 3] != '=' ? 0 : text[i + 2] != '=' ? 1 : 2;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4 - padding; ++j) {
            std::uint8_t value = decodingTable[std::uint8_t(text[i + j])];
            if (value == notInAlphabet) return std::nullopt;
            group = group << 6 | value;
        }
        group <<= 6 * padding;
        if (padding && (group & (padding == 1 ? 0xffu : 0xffffu)) != 0) return std::nullopt;
        data.push_back(std::uint8_t(group >> 16));
        if (padding < 2) data.push_back(std::uint8_t(group >> 8));
        if (padding < 1) data.push_back(std::uint8_t(group));
    }
    return data;
}

}  // namespace platform
