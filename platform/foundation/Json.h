#pragma once
// The one place where JSON texts are read and written, so that every reader of stored
// settings, page answers and device messages follows the same rules.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Export.h"

namespace platform::json {

using Value = nlohmann::json;
// An object whose values are all texts, the form of every stored setting.
using TextObject = std::map<std::string, std::string>;

enum class Reading {
    // The top-level value must be an object or an array; a bare text, number, truth value
    // or null is refused.
    noOptions,
    // Any value is accepted at the top level.
    allowingFragments,
};

// Parses UTF-8 JSON text. Never throws: invalid JSON, invalid UTF-8 and an empty text give
// no value. When errorDescription is given, it receives why the text was refused; the
// description names the position, never the text itself, since stored texts may be private.
BW_EXPORT std::optional<Value> parse(std::string_view text, Reading reading = Reading::noOptions,
                                     std::string* errorDescription = nullptr);

// A parsed object whose values are all texts; anything else (an array, a number or nested
// value, null) gives no value.
BW_EXPORT std::optional<TextObject> textObject(const Value& value);

// Parses with no options and requires an object whose values are all texts.
BW_EXPORT std::optional<TextObject> parseTextObject(std::string_view text);

// The text stored under key, or "" when the key is missing (or, for a Value, when the
// value is not an object or not a text).
BW_EXPORT std::string textValue(const TextObject& object, const std::string& key);
BW_EXPORT std::string textValue(const Value& object, const std::string& key);

// Writing never throws: bytes of a text that are not valid UTF-8 are written as U+FFFD.
// Non-ASCII characters are written as they are and "/" is not escaped.
BW_EXPORT std::string writeCompact(const Value& value);
// Two spaces of indentation, one member per line.
BW_EXPORT std::string writePretty(const Value& value);

}  // namespace platform::json
