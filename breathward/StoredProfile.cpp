#include "breathward/StoredProfile.h"

#include "platform/foundation/UserDefaults.h"

namespace breathward {

StoredProfile StoredProfile::load() {
    return fromStoredText(platform::UserDefaults::standard().string(kProfileSettingKey));
}

StoredProfile StoredProfile::fromStoredText(const std::optional<std::string>& text) {
    StoredProfile profile;
    if (!text) return profile;
    auto parsed = platform::json::parse(*text, platform::json::Reading::noOptions,
                                        &profile.parseError_);
    auto object = parsed ? platform::json::textObject(*parsed) : std::nullopt;
    if (!object) {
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
    return key == "theme" ? "white" : "";
}

}  // namespace breathward
