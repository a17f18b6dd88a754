/*
 * Builds the fixed-layout texts that accompany return codes by concatenating literal pieces with
 * caller values in order, and stamps them with nowDate's local time.
 */
#include "Sensing/Messages.h"

#include "platform/core/Date.h"
#include "platform/foundation/DateFormatter.h"

namespace sensing {

std::string nowDate() {
    // A formatter per message, in the device's time zone as it stands at this moment.
    auto formatter =
        platform::DateFormatter::create("yyyy-MM-dd'T'HH:mm:ss.SSSZZZZ", {}, "en_US_POSIX");
    // If the formatter cannot be made, the timestamp is empty and each message carries "" as its
    // timeDate.
    if (!formatter) return {};
    std::string text = formatter->string(platform::WallClock::now());
    // "ZZZZ" writes "GMT+09:00", or "GMT" alone at offset zero.
    if (auto at = text.find("GMT"); at != std::string::npos) text.erase(at, 3);
    // Example: "...:05.123GMT+09:00" becomes "...:05.123+09:00", and "...:05.123GMT" becomes
    // "...:05.123".
    return text;
}

namespace {

// Returns out by reference so each builder can fill and return it in one statement. The builder's
// return type then copies or moves it into the result.
std::string& append(std::string& out, std::initializer_list<std::string_view> pieces) {
    for (auto piece : pieces) out.append(piece);
    return out;
}

}  // namespace

std::string flatMessage(std::string_view now, std::string_view action, std::string_view label,
                        std::string_view value) {
    std::string out;
    return append(out, {R"({ "timeDate" : ")", now, R"(", "action" : ")", action,
                        R"(", "label" : ")", label, R"(", "value" : ")", value, R"(" })"});
}

std::string dataMessage(std::string_view now, std::string_view label, std::string_view value,
                        std::string_view type) {
    std::string out;
    // Unlike flatMessage, the action is fixed at "data" and a fifth field, "type", follows the
    // value.
    return append(out, {R"({ "timeDate" : ")", now, R"(", "action" : "data", "label" : ")", label,
                        R"(", "value" : ")", value, R"(", "type" : ")", type, R"(" })"});
}

std::string bodyMessage(std::string_view now, std::string_view action, std::string_view label,
                        std::string_view value) {
    std::string body;
    // The raw string keeps its backslashes, so body already holds \" escapes and stays one string
    // inside "body". Example: value 42 gives { \"value\" : \"42\" }.
    append(body, {R"({ \"value\" : \")", value, R"(\" })"});
    std::string out;
    return append(out, {R"({ "timeDate" : ")", now, R"(", "action" : ")", action,
                        R"(", "label" : ")", label, R"(", "body" : ")", body, R"(" })"});
}

std::string deviceText(std::string_view type, std::string_view name) {
    std::string out;
    // These three texts write ": " with no space before the colon, while the message builders
    // write " : ". Readers match the exact spacing.
    return append(out, {R"({ "type": ")", type, R"(", "name": ")", name, R"(" })"});
}

std::string reinitializeText(std::string_view deviceName) {
    std::string out;
    return append(out, {R"({ "uuid": ")", deviceName, R"(" })"});
}

std::string peripheralText(std::string_view name, std::string_view identifier) {
    std::string out;
    return append(out, {R"({ "name": ")", name, R"(", "uuid": ")", identifier, R"(" })"});
}

}  // namespace sensing
