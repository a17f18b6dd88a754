#include "platform/foundation/Json.h"

namespace platform::json {

namespace {

// nlohmann's messages end with "; last read: '<input>'"; that part would copy the text
// being read into whatever log the caller writes, so it is cut off.
std::string withoutInputEcho(std::string message) {
    if (auto lastRead = message.find("; last read:"); lastRead != std::string::npos)
        message.erase(lastRead);
    return message;
}

std::string dump(const Value& value, int indent) {
    try {
        return value.dump(indent, ' ', false, Value::error_handler_t::replace);
    } catch (const std::exception&) {
        // Only allocation can fail here.
        return {};
    }
}

}  // namespace

std::optional<Value> parse(std::string_view text, Reading reading, std::string* errorDescription) {
    // nlohmann stops reading at a NUL byte as if the text ended there; in JSON text a raw
    // NUL is never valid, so the rest must not be ignored.
    if (text.find('\0') != std::string_view::npos) {
        if (errorDescription) *errorDescription = "the text holds a NUL byte";
        return std::nullopt;
    }
    try {
        Value value = Value::parse(text.begin(), text.end());
        if (reading == Reading::noOptions && !value.is_object() && !value.is_array()) {
            if (errorDescription)
                *errorDescription = "the top-level value is neither an object nor an array";
            return std::nullopt;
        }
        return value;
    } catch (const std::exception& error) {
        if (errorDescription) *errorDescription = withoutInputEcho(error.what());
        return std::nullopt;
    }
}

std::optional<TextObject> textObject(const Value& value) {
    if (!value.is_object()) return std::nullopt;
    TextObject object;
    for (const auto& [key, member] : value.items()) {
        if (!member.is_string()) return std::nullopt;
        object.emplace(key, member.get<std::string>());
    }
    return object;
}

std::optional<TextObject> parseTextObject(std::string_view text) {
    auto value = parse(text);
    if (!value) return std::nullopt;
    return textObject(*value);
}

std::string textValue(const TextObject& object, const std::string& key) {
    auto found = object.find(key);
    return found == object.end() ? std::string() : found->second;
}

std::string textValue(const Value& object, const std::string& key) {
    if (!object.is_object()) return {};
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

std::string writeCompact(const Value& value) { return dump(value, -1); }

std::string writePretty(const Value& value) { return dump(value, 2); }

}  // namespace platform::json
