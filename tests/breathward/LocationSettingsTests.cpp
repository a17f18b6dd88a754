/*
 * Checks how the operator's location settings are read and applied. AppSettings::read turns the
 * location_* keys of a settings file into a location configuration: starting status, the answer to
 * a when-in-use request and an optional fixed position. AppContext::make, given the same file,
 * builds a location service that reports that status. Accepted texts are compared field by field
 * and then started, an environment variable is shown to override the file, and every unusable
 * setting must stop start-up with an error that names it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "AppTestSupport.h"
#include "breathward/AppSettings.h"
#include "platform/location/Location.h"

namespace breathward {
namespace {

using platform::LocationAuthorizationStatus;
using platform::LocationCoordinate;
using testing::HasSubstr;

// The location settings as an operator writes them, read and checked as start-up does.
class LocationSettingsTest : public test::TemporaryHome {
protected:
    // Writes the text to location.conf and makes a context from it with its own home folder; with
    // no environment given, the fixture's environmentLookup() is used.
    platform::Result<std::unique_ptr<AppContext>> start(const std::string& text,
                                                        AppSettings::Environment environment = {}) {
        writeFile(root / "location.conf", text);
        return AppContext::make({(root / "other-home").string(), "", root / "location.conf",
                                 environment ? environment : environmentLookup(), nullptr});
    }
};

// status is the authorization the service starts with, answer is what a when-in-use request
// returns, and position is the fixed coordinate once both parts are given.
struct Accepted {
    const char* name;
    std::string text;
    LocationAuthorizationStatus status;
    LocationAuthorizationStatus answer;
    std::optional<LocationCoordinate> position;
};

TEST_F(LocationSettingsTest, ConfigureTheKiosksLocationService) {
    using S = LocationAuthorizationStatus;
    for (const Accepted& c : {
             // Empty text gives notDetermined, a when-in-use answer of authorizedWhenInUse and no
             // position.
             Accepted{"defaults", "", S::notDetermined, S::authorizedWhenInUse, std::nullopt},
             Accepted{"a site",
                      "location_authorization_status = authorized_when_in_use\n"
                      "location_latitude = 35.681236\nlocation_longitude = 139.767125\n",
                      S::authorizedWhenInUse, S::authorizedWhenInUse,
                      LocationCoordinate{35.681236, 139.767125}},
             Accepted{"south, west and the edges",
                      "location_latitude = -90\nlocation_longitude = -180.0\n", S::notDetermined,
                      S::authorizedWhenInUse, LocationCoordinate{-90, -180}},
             Accepted{"refused when asked", "location_when_in_use_answer = denied\n",
                      S::notDetermined, S::denied, std::nullopt},
             Accepted{"barred", "location_authorization_status = restricted\n", S::restricted,
                      S::authorizedWhenInUse, std::nullopt},
             Accepted{"always", "location_authorization_status = authorized_always\n",
                      S::authorizedAlways, S::authorizedWhenInUse, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        writeFile(root / "location.conf", c.text);
        // Each case is read directly and then started, so it must pass both the parsed
        // configuration and the running service.
        auto settings = AppSettings::read({root / "location.conf", root, environmentLookup()});
        ASSERT_TRUE(settings) << settings.error().description;
        auto configuration = settings->locationConfiguration();
        ASSERT_TRUE(configuration) << configuration.error().description;
        EXPECT_EQ(configuration->authorizationStatus, c.status);
        EXPECT_EQ(configuration->whenInUseAnswer, c.answer);
        EXPECT_EQ(configuration->position, c.position);

        auto context = start(c.text);
        ASSERT_TRUE(context) << context.error().description;
        ASSERT_NE((*context)->locationService(), nullptr);
        EXPECT_EQ((*context)->locationService()->authorizationStatus(), c.status);
    }
}

TEST_F(LocationSettingsTest, TheEnvironmentOverridesTheFile) {
    // Only the status variable is set, and its authorized_always wins over denied in the file;
    // every other name reads as unset.
    auto context = start("location_authorization_status = denied\n", [](const std::string& name) {
        return name == "BREATHWARD_LOCATION_AUTHORIZATION_STATUS"
                   ? std::optional<std::string>("authorized_always")
                   : std::nullopt;
    });
    ASSERT_TRUE(context) << context.error().description;
    EXPECT_EQ((*context)->locationService()->authorizationStatus(),
              LocationAuthorizationStatus::authorizedAlways);
}

TEST_F(LocationSettingsTest, SettingsThatCannotServeStopTheStartAndNameTheSetting) {
    struct Refused {
        const char* name;
        std::string text;
        std::string named;
    };
    // A coordinate given alone names its missing partner, numbers must be plain decimals with
    // nothing after them, a latitude past 90 is off the earth, and authorized_always is an answer
    // no when-in-use request can get.
    for (const Refused& c : {
             Refused{"unknown status", "location_authorization_status = allowed\n",
                     "location_authorization_status"},
             Refused{"unknown answer", "location_when_in_use_answer = yes\n",
                     "location_when_in_use_answer"},
             Refused{"an answer no request can get",
                     "location_when_in_use_answer = authorized_always\n", "when-in-use request"},
             Refused{"latitude alone", "location_latitude = 35\n", "location_longitude"},
             Refused{"longitude alone", "location_longitude = 139\n", "location_latitude"},
             Refused{"not a number", "location_latitude = north\nlocation_longitude = 139\n",
                     "location_latitude"},
             Refused{"a number with more after it",
                     "location_latitude = 35\nlocation_longitude = 139.7 E\n",
                     "location_longitude"},
             Refused{"exponent form", "location_latitude = 3.5e1\nlocation_longitude = 139\n",
                     "location_latitude"},
             Refused{"off the earth", "location_latitude = 90.5\nlocation_longitude = 0\n",
                     "off the earth"},
             Refused{"not a number at all", "location_latitude = nan\nlocation_longitude = 0\n",
                     "location"},
         }) {
        SCOPED_TRACE(c.name);
        auto context = start(c.text);
        ASSERT_FALSE(context);
        EXPECT_THAT(context.error().description, HasSubstr(c.named));
    }
}

}  // namespace
}  // namespace breathward
