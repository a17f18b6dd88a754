#pragma once
// The location service of a kiosk at a fixed site: the authorisation status and the position
// come from the application's settings. A when-in-use request turns a status not determined
// into the configured answer, as a person answering the prompt would, on the next turn of
// the main loop. Positions are the fixed one, reported when a stream starts and then once
// every kFixInterval seconds of the main loop's clock, as a receiver reports its fixes.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/location/LocationBackend.h"

namespace platform {

class Timer;

struct LocationConfiguration {
    // The status before any request, as the system's settings would hold it.
    LocationAuthorizationStatus authorizationStatus = LocationAuthorizationStatus::notDetermined;
    // What a when-in-use request gets while the status is not determined: authorized when in
    // use or denied.
    LocationAuthorizationStatus whenInUseAnswer = LocationAuthorizationStatus::authorizedWhenInUse;
    // The site's position; without one no position is known and no fix is ever reported.
    std::optional<LocationCoordinate> position;
};

class BW_EXPORT ConfiguredLocationBackend final
    : public LocationBackend,
      public std::enable_shared_from_this<ConfiguredLocationBackend> {
public:
    static constexpr double kFixInterval = 1.0;

    // Fails, saying why, for an answer a request cannot give or a position off the earth.
    static Result<std::shared_ptr<ConfiguredLocationBackend>> make(
        LocationConfiguration configuration);
    ~ConfiguredLocationBackend() override;
    ConfiguredLocationBackend(const ConfiguredLocationBackend&) = delete;
    ConfiguredLocationBackend& operator=(const ConfiguredLocationBackend&) = delete;

    LocationAuthorizationStatus authorizationStatus() const override { return status_; }
    void requestWhenInUseAuthorization() override;
    std::uint64_t addAuthorizationObserver(AuthorizationObserver observer) override;
    void removeAuthorizationObserver(std::uint64_t token) override;
    std::uint64_t startUpdates(FixHandler handler) override;
    void stopUpdates(std::uint64_t token) override;

private:
    struct Stream {
        FixHandler handler;
        std::shared_ptr<Timer> timer;
    };

    explicit ConfiguredLocationBackend(LocationConfiguration configuration);
    void answerRequest();
    void report(std::uint64_t token);

    LocationConfiguration configuration_;
    LocationAuthorizationStatus status_;
    bool isRequestOpen_ = false;
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, AuthorizationObserver> observers_;
    std::map<std::uint64_t, Stream> streams_;
};

}  // namespace platform
