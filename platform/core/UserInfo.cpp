/*
 * Renders an error's detail dictionary as text, one indented "key = value;" line per entry in the
 * map's sorted key order. Keys go in as they are; a value is quoted and escaped only when it needs
 * it.
 */
#include "platform/core/UserInfo.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

// An empty value is quoted, so it shows as "" instead of nothing; any character other than
// letters, digits, '_' and '.' also forces quotes.
bool needsQuotes(const std::string& value) {
    return value.empty() || !std::all_of(value.begin(), value.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '_' || c == '.';
           });
}

std::string quoted(const std::string& value) {
    std::string result = "\"";
    for (char c : value) {
        switch (c) {
            case '"':
                result += "\\\"";
                break;
            case '\\':
                result += "\\\\";
                break;
            case '\n':
                result += "\\n";
                break;
            default:
                result += c;
        }
    }
    return result + "\"";
}

}  // namespace

std::string describeUserInfo(const UserInfo& userInfo) {
    std::string text = "{\n";
    for (const auto& [key, value] : userInfo)
        text += "    " + key + " = " + (needsQuotes(value) ? quoted(value) : value) + ";\n";
    return text + "}";
}

}  // namespace platform
