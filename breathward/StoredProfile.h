#pragma once
// The profile kept under "ProfileSetting", and the one rule by which every
// reader treats it: nothing stored, an unreadable text, and missing keys.

#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"

namespace breathward {

inline constexpr const char* kProfileSettingKey = "ProfileSetting";

class StoredProfile {
public:
    enum class State {
        absent,      // nothing stored under the key
        unreadable,  // stored, but not a JSON object whose values are all texts
        readable,
    };

    // Reads the profile from the application's standard user defaults.
    static StoredProfile load(const platform::UserDefaults& defaults);
    // The same, as the page screens read it: the console gets "no data" when
    // nothing is stored, and why when the stored text is no JSON at all.
    static StoredProfile loadForPage(const platform::UserDefaults& defaults);
    // Reads a stored text as if it stood under the key (none: nothing stored).
    static StoredProfile fromStoredText(const std::optional<std::string>& text);

    State state() const { return state_; }
    bool isStored() const { return state_ != State::absent; }
    bool isReadable() const { return state_ == State::readable; }
    // Why the stored text was refused, for readers that report it.
    const std::string& parseError() const { return parseError_; }
    // Unreadable because the stored text is no JSON at all (rather than JSON
    // of another shape); some readers report only that.
    bool isNotJson() const { return notJson_; }

    // A missing key, or a profile that is absent or unreadable, reads as "",
    // except "theme", which reads as "white".
    std::string value(const std::string& key) const;
    std::string employeeId() const { return value("shain_id"); }
    // The key's text as stored; none when the key is missing or the profile is
    // absent or unreadable (for readers that tell a missing key from "").
    std::optional<std::string> member(const std::string& key) const;
    // "language" for the pages: "en" when the profile is absent or unreadable,
    // "" when a readable one lacks the key.
    std::string pageLanguage() const { return isReadable() ? value("language") : "en"; }

private:
    State state_ = State::absent;
    platform::json::TextObject values_;
    std::string parseError_;
    bool notJson_ = false;
};

}  // namespace breathward
