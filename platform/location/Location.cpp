/*
 * Maps authorisation statuses to and from their settings names through one table, checks
 * coordinate ranges, and measures great-circle distances.
 */
#include "platform/location/Location.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace platform {

namespace {

// The mean radius of the WGS 84 ellipsoid, in metres.
constexpr double kEarthRadius = 6371008.8;

// Both lookups scan this table in order: a status missing from it is named "unknown", and an
// unlisted name gives none.
constexpr std::array<std::pair<LocationAuthorizationStatus, std::string_view>, 5> kNames = {{
    {LocationAuthorizationStatus::notDetermined, "not_determined"},
    {LocationAuthorizationStatus::restricted, "restricted"},
    {LocationAuthorizationStatus::denied, "denied"},
    {LocationAuthorizationStatus::authorizedAlways, "authorized_always"},
    {LocationAuthorizationStatus::authorizedWhenInUse, "authorized_when_in_use"},
}};

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

}  // namespace

bool isLocationAuthorized(LocationAuthorizationStatus status) {
    return status == LocationAuthorizationStatus::authorizedAlways ||
           status == LocationAuthorizationStatus::authorizedWhenInUse;
}

std::string_view locationAuthorizationStatusName(LocationAuthorizationStatus status) {
    for (const auto& [value, name] : kNames) {
        if (value == status) return name;
    }
    return "unknown";
}

std::optional<LocationAuthorizationStatus> locationAuthorizationStatusNamed(std::string_view name) {
    for (const auto& [value, known] : kNames) {
        if (known == name) return value;
    }
    return std::nullopt;
}

bool isValidCoordinate(const LocationCoordinate& coordinate) {
    // Comparisons with NaN are false, so a NaN in either part makes the coordinate invalid.
    return coordinate.latitude >= -90 && coordinate.latitude <= 90 &&
           coordinate.longitude >= -180 && coordinate.longitude <= 180;
}

double Location::distanceFrom(const Location& other) const {
    // Haversine: well conditioned for the short distances a filter compares.
    const double lat1 = radians(coordinate.latitude);
    const double lat2 = radians(other.coordinate.latitude);
    const double dLat = lat2 - lat1;
    const double dLon = radians(other.coordinate.longitude - coordinate.longitude);
    // For 0,0 to 0,1: dLon is 0.0174533, h is sin²(0.0087266), about 7.615e-5, and the result is 2
    // × 6371008.8 × 0.0087266, about 111195 m.
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push h a little outside 0...1 for nearly antipodal points; the clamp keeps sqrt
    // and asin from returning NaN.
    return 2 * kEarthRadius * std::asin(std::sqrt(std::clamp(h, 0.0, 1.0)));
}

}  // namespace platform
