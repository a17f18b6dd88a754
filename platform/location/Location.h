#pragma once
// What the location facility speaks of: a position on the earth and whether the application
// may learn it.

#include <optional>
#include <string_view>

#include "platform/core/Export.h"

namespace platform {

// Whether the application may use the location service: a person has not answered yet, the
// service is barred (no service, or a policy), a person refused, or it is allowed at any time
// or while the application is in use.
enum class LocationAuthorizationStatus {
    notDetermined,
    restricted,
    denied,
    authorizedAlways,
    authorizedWhenInUse,
};

// Whether positions may be delivered under the status.
bool isLocationAuthorized(LocationAuthorizationStatus status);

// The names settings use: "not_determined", "restricted", "denied", "authorized_always",
// "authorized_when_in_use".
BW_EXPORT std::string_view locationAuthorizationStatusName(LocationAuthorizationStatus status);
// None for any other text.
BW_EXPORT std::optional<LocationAuthorizationStatus> locationAuthorizationStatusNamed(
    std::string_view name);

// WGS 84 degrees: latitude north positive, longitude east positive.
struct LocationCoordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const LocationCoordinate&) const = default;
};

// Whether the latitude lies in -90...90 and the longitude in -180...180 (NaN does not).
bool isValidCoordinate(const LocationCoordinate& coordinate);

// One reported position.
struct BW_EXPORT Location {
    LocationCoordinate coordinate;

    // The great-circle distance in metres, on a sphere of the earth's mean radius.
    double distanceFrom(const Location& other) const;
    bool operator==(const Location&) const = default;
};

}  // namespace platform
