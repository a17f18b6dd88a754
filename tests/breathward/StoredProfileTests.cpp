/*
 * Tests StoredProfile::fromStoredText, which turns an optional stored text into a profile whose
 * state is absent, readable or unreadable. A parameterised table lists, for each form of text, the
 * expected state, employee id, theme, last name and not-JSON flag. A second test checks member(),
 * which returns a key's raw text, or nullopt when it is missing or the record is unusable.
 */
#include <gtest/gtest.h>

#include "breathward/StoredProfile.h"

using breathward::StoredProfile;
using State = StoredProfile::State;

namespace {

struct ProfileCase {
    const char* name;
    std::optional<std::string> stored;
    State state;
    std::string shainId;
    std::string theme;
    std::string lastName;
    // Set for not_json, bare_text and invalid_utf8; array and number_value are unreadable without
    // it.
    bool notJson = false;
};

class StoredProfileReading : public ::testing::TestWithParam<ProfileCase> {};

}  // namespace

TEST_P(StoredProfileReading, FollowsTheOneReadingRule) {
    const auto& c = GetParam();
    auto profile = StoredProfile::fromStoredText(c.stored);
    EXPECT_EQ(profile.state(), c.state);
    // Any given text counts as stored, even one that cannot be read.
    EXPECT_EQ(profile.isStored(), c.stored.has_value());
    EXPECT_EQ(profile.employeeId(), c.shainId);
    // value() falls back to "white" for theme and "" for last_name whenever the record is absent,
    // unreadable or lacks the key; registration yields "dark".
    EXPECT_EQ(profile.value("theme"), c.theme);
    EXPECT_EQ(profile.value("last_name"), c.lastName);
    // Only unreadable texts must explain themselves with a parse error.
    if (c.state == State::unreadable) {
        EXPECT_FALSE(profile.parseError().empty());
    }
    EXPECT_EQ(profile.isNotJson(), c.notJson);
}

// A single non-string value such as age 42 makes the whole record unreadable, while unknown string
// keys such as extra or username are accepted.
INSTANTIATE_TEST_SUITE_P(
    Forms, StoredProfileReading,
    ::testing::Values(
        ProfileCase{"nothing", std::nullopt, State::absent, "", "white", ""},
        ProfileCase{"empty_object", "{}", State::readable, "", "white", ""},
        ProfileCase{
            "registration",
            R"({"language":"ja","theme":"dark","last_name":"山田","shain_id":"E123","extra":"x"})",
            State::readable, "E123", "dark", "山田"},
        ProfileCase{"editor_short_record", R"({"number":"77","username":"Yamada","sex":"male"})",
                    State::readable, "", "white", ""},
        ProfileCase{"empty_id", R"({"shain_id":""})", State::readable, "", "white", ""},
        ProfileCase{"not_json", "shain_id=E123", State::unreadable, "", "white", "", true},
        ProfileCase{"number_value", R"({"shain_id":"E123","age":42})", State::unreadable, "",
                    "white", ""},
        ProfileCase{"bare_text", R"("E123")", State::unreadable, "", "white", "", true},
        ProfileCase{"array", R"(["E123"])", State::unreadable, "", "white", ""},
        ProfileCase{"invalid_utf8", "{\"shain_id\":\"\xff\"}", State::unreadable, "", "white", "",
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredProfileMember, TellsAMissingKeyFromAnEmptyOne) {
    auto profile = StoredProfile::fromStoredText(R"({"sex":"","number":"7"})");
    EXPECT_EQ(profile.member("sex"), "");
    EXPECT_EQ(profile.member("number"), "7");
    EXPECT_EQ(profile.member("username"), std::nullopt);
    EXPECT_EQ(profile.member("theme"), std::nullopt) << "no default stands in";
    for (const std::optional<std::string>& unusable :
         {std::optional<std::string>(), std::optional<std::string>(R"({"sex":1})"),
          std::optional<std::string>("sex")}) {
        // Absent text, a non-string value and non-JSON text all give nullopt, just as a missing
        // key does.
        EXPECT_EQ(StoredProfile::fromStoredText(unusable).member("sex"), std::nullopt);
    }
}
