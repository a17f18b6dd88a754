/*
 * Reads the profile text from the defaults into a StoredProfile whose state tells absent,
 * unreadable and readable apart. Every lookup goes through values_, which stays empty unless the
 * text parsed as an object of texts.
 */
#include "breathward/StoredProfile.h"

#include "platform/core/Console.h"

namespace breathward {

StoredProfile StoredProfile::load(const platform::UserDefaults& defaults) {
    return fromStoredText(defaults.string(kProfileSettingKey));
}

StoredProfile StoredProfile::loadForPage(const platform::UserDefaults& defaults) {
    auto profile = load(defaults);
    if (!profile.isStored()) {
        platform::Console::writeLine("no data");
    } else if (profile.isNotJson()) {
        platform::Console::writeLine(profile.parseError());
    }
    return profile;
}

StoredProfile StoredProfile::fromStoredText(const std::optional<std::string>& text) {
    StoredProfile profile;
    // Nothing stored: the state stays absent and parseError_ stays empty.
    if (!text) return profile;
    auto parsed =
        platform::json::parse(*text, platform::json::Reading::noOptions, &profile.parseError_);
    auto object = parsed ? platform::json::textObject(*parsed) : std::nullopt;
    if (!object) {
        profile.notJson_ = !parsed;
        // JSON of another shape leaves the parser's error empty, so it gets this message of its
        // own while notJson_ stays false.
        if (parsed) profile.parseError_ = "the stored profile is not an object of texts";
        profile.state_ = State::unreadable;
        return profile;
    }
    profile.values_ = std::move(*object);
    profile.state_ = State::readable;
    return profile;
}

std::string StoredProfile::value(const std::string& key) const {
    auto it = values_.find(key);
    if (it != values_.end()) return it->second;
    // values_ is empty for an absent or unreadable profile, so such a profile falls through to
    // these defaults.
    return key == "theme" ? "white" : "";
}

std::optional<std::string> StoredProfile::member(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

}  // namespace breathward
