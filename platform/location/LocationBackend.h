#pragma once
// The system's location service as location managers use it: one per application, shared by
// every manager, so that an answer given through one manager holds for all. A backend over a
// real service (GeoClue) implements the same calls as the configured one. Main thread only:
// every call, and every handler, which a backend calls on the main thread's run loop and
// never from inside the call that registered it.

#include <cstdint>
#include <functional>

#include "platform/location/Location.h"

namespace platform {

class LocationBackend {
public:
    using AuthorizationObserver = std::function<void(LocationAuthorizationStatus)>;
    using FixHandler = std::function<void(const Location&)>;

    virtual ~LocationBackend() = default;

    virtual LocationAuthorizationStatus authorizationStatus() const = 0;
    // Asks a person for use while the application is in use. Only a status not determined
    // changes, later, when the answer comes; a request while one is open asks nothing more.
    virtual void requestWhenInUseAuthorization() = 0;

    // Called after each change of the status, with the new one. Answers a token that removes
    // this observer.
    virtual std::uint64_t addAuthorizationObserver(AuthorizationObserver observer) = 0;
    virtual void removeAuthorizationObserver(std::uint64_t token) = 0;

    // Starts position fixes for one client: each fix the service has, as it comes, even when
    // the position did not change. Answers a token that stops them; no fix of that stream
    // arrives once it is stopped. The caller checks the authorisation first.
    virtual std::uint64_t startUpdates(FixHandler handler) = 0;
    virtual void stopUpdates(std::uint64_t token) = 0;
};

}  // namespace platform
