/*
 * Tests for ConfiguredLocationBackend::make, which builds a location service from a configuration
 * or refuses it with an error description, and for the status names that settings use. The cases
 * give the configuration as status, answer and position, and state which of them make accepts or
 * refuses.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/location/ConfiguredLocationBackend.h"

namespace platform {
namespace {

using Status = LocationAuthorizationStatus;

TEST(ConfiguredLocationBackendTest, RefusesWhatASiteCannotHave) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        LocationConfiguration configuration;
        const char* says;  // empty: accepted
    };
    // The accepted cases include an answer of denied and the coordinate corners -90 and 180. The
    // refused cases cover every other answer shown, latitudes and longitudes half a degree out of
    // range, and a NaN latitude, which is reported as latitude.
    const Case cases[] = {
        {"defaults", {}, ""},
        {"refusing answer", {Status::notDetermined, Status::denied, std::nullopt}, ""},
        {"corners of the map", {Status::denied, Status::denied, LocationCoordinate{-90, 180}}, ""},
        {"answer always",
         {Status::notDetermined, Status::authorizedAlways, std::nullopt},
         "authorized_always"},
        {"answer restricted",
         {Status::notDetermined, Status::restricted, std::nullopt},
         "restricted"},
        {"answer nothing",
         {Status::notDetermined, Status::notDetermined, std::nullopt},
         "not_determined"},
        {"latitude", {Status::denied, Status::denied, LocationCoordinate{90.5, 0}}, "latitude"},
        {"longitude", {Status::denied, Status::denied, LocationCoordinate{0, -180.5}}, "longitude"},
        {"NaN", {Status::denied, Status::denied, LocationCoordinate{nan, 0}}, "latitude"},
    };
    for (const auto& c : cases) {
        auto backend = ConfiguredLocationBackend::make(c.configuration);
        // An empty says picks the accepted branch; otherwise make must fail and its description
        // must contain the given word.
        if (std::string(c.says).empty()) {
            EXPECT_TRUE(backend) << c.name << ": " << backend.error().description;
            continue;
        }
        ASSERT_FALSE(backend) << c.name;
        EXPECT_NE(backend.error().description.find(c.says), std::string::npos)
            << c.name << ": " << backend.error().description;
    }
}

// Every status must survive name and then lookup. The lookup matches only the exact snake_case
// spelling: empty text, other case, camelCase and a leading blank all give no status.
TEST(ConfiguredLocationBackendTest, StatusNamesForSettingsGoBothWays) {
    for (Status status : {Status::notDetermined, Status::restricted, Status::denied,
                          Status::authorizedAlways, Status::authorizedWhenInUse}) {
        EXPECT_EQ(locationAuthorizationStatusNamed(locationAuthorizationStatusName(status)),
                  status);
    }
    EXPECT_EQ(locationAuthorizationStatusNamed("authorized_when_in_use"),
              Status::authorizedWhenInUse);
    for (const char* unknown : {"", "Denied", "authorizedWhenInUse", " denied"}) {
        EXPECT_FALSE(locationAuthorizationStatusNamed(unknown)) << unknown;
    }
}

}  // namespace
}  // namespace platform
