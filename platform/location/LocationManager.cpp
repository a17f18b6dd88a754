/*
 * Connects one screen to the shared location backend. make() registers a status observer that
 * reports each change to the delegate and then reconciles the fix stream, and posts one report of
 * the current status to the main run loop. startUpdatingLocation and stopUpdatingLocation only set
 * isUpdating_; updateStream() then starts a backend stream when updates are wanted and the status
 * authorises use, and stops it otherwise. Fixes pass through receive(), which applies the distance
 * filter before calling the delegate. Every backend callback holds the manager weakly, so a
 * callback that comes after the manager is gone does nothing.
 */
#include "platform/location/LocationManager.h"

#include "platform/core/DispatchQueue.h"

namespace platform {

std::shared_ptr<LocationManager> LocationManager::make(std::shared_ptr<LocationBackend> backend) {
    // The constructor is private, so std::make_shared cannot reach it; the plain new still hands
    // ownership to the shared_ptr at once.
    std::shared_ptr<LocationManager> manager(new LocationManager(std::move(backend)));
    std::weak_ptr<LocationManager> weak = manager;
    if (manager->backend_) {
        manager->observerToken_ =
            manager->backend_->addAuthorizationObserver([weak](LocationAuthorizationStatus status) {
                if (auto strong = weak.lock()) {
                    strong->reportAuthorization(status);
                    // Reconciling after the report lets a status that becomes authorised start the
                    // stream that a start before the answer left waiting.
                    strong->updateStream();
                }
            });
    }
    // As the system does once a manager exists: the screen has set its delegate by then.
    DispatchQueue::main().async([weak] {
        if (auto strong = weak.lock()) strong->reportAuthorization(strong->authorizationStatus());
    });
    return manager;
}

LocationManager::LocationManager(std::shared_ptr<LocationBackend> backend)
    : backend_(std::move(backend)) {}

LocationManager::~LocationManager() {
    // Without a backend no observer or stream was registered, so there is nothing to remove.
    if (!backend_) return;
    backend_->removeAuthorizationObserver(observerToken_);
    if (streamToken_) backend_->stopUpdates(*streamToken_);
}

LocationAuthorizationStatus LocationManager::authorizationStatus() const {
    return backend_ ? backend_->authorizationStatus() : LocationAuthorizationStatus::restricted;
}

void LocationManager::requestWhenInUseAuthorization() {
    if (backend_) backend_->requestWhenInUseAuthorization();
}

void LocationManager::startUpdatingLocation() {
    isUpdating_ = true;
    updateStream();
}

void LocationManager::stopUpdatingLocation() {
    isUpdating_ = false;
    updateStream();
}

void LocationManager::reportAuthorization(LocationAuthorizationStatus status) {
    if (!delegate.didChangeAuthorization) return;
    // The delegate may drop the manager or replace itself while it runs.
    auto self = shared_from_this();
    // Calling a copy keeps the function alive if the delegate replaces didChangeAuthorization
    // while it runs.
    auto call = delegate.didChangeAuthorization;
    call(*this, status);
}

void LocationManager::updateStream() {
    const bool wanted = isUpdating_ && backend_ && isLocationAuthorized(authorizationStatus());
    if (wanted && !streamToken_) {
        // Clearing the last position makes the first fix of the new stream pass the distance
        // filter.
        lastDelivered_.reset();
        streamToken_ = backend_->startUpdates([weak = weak_from_this()](const Location& fix) {
            if (auto strong = weak.lock()) strong->receive(fix);
        });
    } else if (!wanted && streamToken_) {
        backend_->stopUpdates(*streamToken_);
        streamToken_.reset();
    }
}

void LocationManager::receive(const Location& fix) {
    if (!streamToken_) return;
    // Distance is measured from the last delivered fix, not the last received: with a filter of
    // 10, a fix 6 m away is dropped and a later one 11 m from the same delivered fix goes through.
    // NaN and negative filters fail the > 0 test, so every fix passes.
    if (lastDelivered_ && distanceFilter_ > 0 &&
        fix.distanceFrom(*lastDelivered_) < distanceFilter_) {
        return;
    }
    lastDelivered_ = fix;
    if (!delegate.didUpdateLocations) return;
    auto self = shared_from_this();
    auto call = delegate.didUpdateLocations;
    call(*this, std::vector<Location>{fix});
}

}  // namespace platform
