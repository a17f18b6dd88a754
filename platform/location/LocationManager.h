#pragma once
// A screen's access to the location service: asks for authorisation, reports its status and
// its changes, and delivers positions while updates run and use is authorised, thinned by a
// distance filter. Made on the main thread with the application's location service; its
// delegate is called on the main thread's run loop, and never once the manager has gone.
//
//     locationManager = LocationManager::make(appDelegate.locationService());
//     locationManager->delegate.didChangeAuthorization = [weak](auto&, auto status) {...};
//     locationManager->requestWhenInUseAuthorization();

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Export.h"
#include "platform/location/Location.h"
#include "platform/location/LocationBackend.h"

namespace platform {

class LocationManager;

// Single listeners; capture the screen weakly.
struct LocationManagerDelegate {
    // New positions, oldest first (one at a time here).
    std::function<void(LocationManager&, const std::vector<Location>&)> didUpdateLocations;
    // The status after a change, and once, with the status then, on the first turn of the
    // main loop after the manager was made.
    std::function<void(LocationManager&, LocationAuthorizationStatus)> didChangeAuthorization;
};

class BW_EXPORT LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    // Every fix is delivered.
    static constexpr double kDistanceFilterNone = -1;

    // Without a service, the status is restricted and no position ever comes.
    static std::shared_ptr<LocationManager> make(std::shared_ptr<LocationBackend> backend);
    // Stops the updates; nothing of this manager is called after it.
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    LocationManagerDelegate delegate;

    // The status now, shared by every manager of the service.
    LocationAuthorizationStatus authorizationStatus() const;
    // The answer, when one comes, reaches didChangeAuthorization.
    void requestWhenInUseAuthorization();

    // The metres the position must move from the last delivered one before the next is
    // delivered. The first position after a start always is. A value that is not above zero
    // (kDistanceFilterNone, NaN) lets every fix through. Applies from the next fix on.
    double distanceFilter() const { return distanceFilter_; }
    void setDistanceFilter(double metres) { distanceFilter_ = metres; }

    // Updates run from start to stop; positions come while they run and the status
    // authorises use (so a start before the answer waits for it).
    void startUpdatingLocation();
    void stopUpdatingLocation();

private:
    explicit LocationManager(std::shared_ptr<LocationBackend> backend);
    void reportAuthorization(LocationAuthorizationStatus status);
    // Starts or stops the stream of fixes to match what is wanted and allowed.
    void updateStream();
    void receive(const Location& fix);

    std::shared_ptr<LocationBackend> backend_;
    std::uint64_t observerToken_ = 0;
    std::optional<std::uint64_t> streamToken_;
    bool isUpdating_ = false;
    double distanceFilter_ = kDistanceFilterNone;
    std::optional<Location> lastDelivered_;
};

}  // namespace platform
