#include "Sensing/Messages.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>

#include "platform/core/Date.h"

namespace sensing {

std::string nowDate() {
    UErrorCode error = U_ZERO_ERROR;
    // A formatter per message, in the default time zone as it stands at this moment.
    icu::SimpleDateFormat formatter(icu::UnicodeString("yyyy-MM-dd'T'HH:mm:ss.SSSZZZZ"),
                                    icu::Locale("en_US_POSIX"), error);
    if (U_FAILURE(error)) return {};
    auto micros = platform::WallClock::now().time_since_epoch().count();
    UDate millis = std::floor(static_cast<double>(micros) / 1000.0);
    icu::UnicodeString formatted;
    formatter.format(millis, formatted);
    std::string text;
    formatted.toUTF8String(text);
    // "ZZZZ" writes "GMT+09:00", or "GMT" alone at offset zero.
    if (auto at = text.find("GMT"); at != std::string::npos) text.erase(at, 3);
    return text;
}

namespace {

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
    return append(out, {R"({ "timeDate" : ")", now, R"(", "action" : "data", "label" : ")", label,
                        R"(", "value" : ")", value, R"(", "type" : ")", type, R"(" })"});
}

std::string bodyMessage(std::string_view now, std::string_view action, std::string_view label,
                        std::string_view value) {
    std::string body;
    append(body, {R"({ \"value\" : \")", value, R"(\" })"});
    std::string out;
    return append(out, {R"({ "timeDate" : ")", now, R"(", "action" : ")", action,
                        R"(", "label" : ")", label, R"(", "body" : ")", body, R"(" })"});
}

std::string deviceText(std::string_view type, std::string_view name) {
    std::string out;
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
