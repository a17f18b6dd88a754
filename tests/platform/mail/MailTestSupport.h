#pragma once
// What the mail tests share: reading a rendered message back (header fields
// unfolded, encoded words decoded, the Base64 body decoded).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/Base64.h"
#include "platform/foundation/Bytes.h"

namespace mailtest {

struct RenderedMessage {
    std::vector<std::string> headerLines;                     // as written, without CRLF
    std::vector<std::pair<std::string, std::string>> fields;  // name, unfolded value
    std::vector<std::string> bodyLines;
};

// Splits at CRLF; an error text when a lone CR or LF is found.
inline std::optional<std::vector<std::string>> crlfLines(std::string_view data) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r') {
            if (i + 1 >= data.size() || data[i + 1] != '\n') return std::nullopt;
            lines.emplace_back(data.substr(start, i - start));
            start = i + 2;
            ++i;
        } else if (data[i] == '\n') {
            return std::nullopt;
        }
    }
    if (start != data.size()) return std::nullopt;  // no CRLF at the end
    return lines;
}

inline RenderedMessage readMessage(const std::vector<std::string>& lines) {
    RenderedMessage message;
    std::size_t i = 0;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        message.headerLines.push_back(lines[i]);
        const std::string& line = lines[i];
        if ((line[0] == ' ' || line[0] == '\t') && !message.fields.empty()) {
            message.fields.back().second += line;
        } else {
            auto colon = line.find(':');
            message.fields.emplace_back(line.substr(0, colon),
                                        colon == std::string::npos ? "" : line.substr(colon + 1));
        }
    }
    for (++i; i < lines.size(); ++i) message.bodyLines.push_back(lines[i]);
    return message;
}

inline std::vector<std::string> fieldValues(const RenderedMessage& message, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& [fieldName, value] : message.fields)
        if (fieldName == name) values.push_back(value);
    return values;
}

// Decodes the =?UTF-8?B?...?= words of an unfolded value; the blanks between
// two encoded words go, as RFC 2047 says; other text stays.
inline std::string decodeWords(std::string_view value) {
    std::string result;
    bool lastWasEncoded = false;
    std::string blanks;
    std::size_t i = 0;
    while (i < value.size()) {
        if (value.substr(i, 10) == "=?UTF-8?B?") {
            auto end = value.find("?=", i + 10);
            auto decoded = platform::base64Decode(value.substr(i + 10, end - i - 10));
            if (!lastWasEncoded) result += blanks;
            blanks.clear();
            result += decoded ? std::string(platform::asText(*decoded)) : "<bad base64>";
            i = end + 2;
            lastWasEncoded = true;
        } else if (value[i] == ' ') {
            blanks += ' ';
            ++i;
        } else {
            result += blanks;
            blanks.clear();
            result += value[i++];
            lastWasEncoded = false;
        }
    }
    return result + blanks;
}

inline std::string decodeBody(const RenderedMessage& message) {
    std::string encoded;
    for (const auto& line : message.bodyLines) encoded += line;
    auto decoded = platform::base64Decode(encoded);
    return decoded ? std::string(platform::asText(*decoded)) : "<bad base64>";
}

}  // namespace mailtest
