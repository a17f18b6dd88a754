/*
 * Implements LocationBackend from a fixed configuration. make checks it, a when-in-use request is
 * answered on the next main-queue turn, and each update stream reports the configured position at
 * its start and then on a repeating main-loop timer. Observers and streams take their tokens from
 * one counter, so no two share a token. Queued callbacks hold weak pointers, so those that run
 * after the backend is gone do nothing.
 */
#include "platform/location/ConfiguredLocationBackend.h"

#include <cerrno>
#include <string>
#include <vector>

#include "platform/core/DispatchQueue.h"
#include "platform/core/RunLoop.h"

namespace platform {

Result<std::shared_ptr<ConfiguredLocationBackend>> ConfiguredLocationBackend::make(
    LocationConfiguration configuration) {
    const auto answer = configuration.whenInUseAnswer;
    // Only authorizedWhenInUse or denied may be the answer; any other status fails with EINVAL.
    if (answer != LocationAuthorizationStatus::authorizedWhenInUse &&
        answer != LocationAuthorizationStatus::denied) {
        return Error{EINVAL, "A when-in-use request cannot be answered \"" +
                                 std::string(locationAuthorizationStatusName(answer)) +
                                 "\"; the answer is \"authorized_when_in_use\" or \"denied\"."};
    }
    // A position with a NaN or out-of-range part fails too.
    if (configuration.position && !isValidCoordinate(*configuration.position)) {
        return Error{EINVAL,
                     "The configured position lies off the earth: the latitude must lie within "
                     "-90...90 degrees and the longitude within -180...180."};
    }
    // The constructor is private, so new is used here; the backend must be owned by a shared_ptr
    // for weak_from_this to work.
    return std::shared_ptr<ConfiguredLocationBackend>(
        new ConfiguredLocationBackend(std::move(configuration)));
}

ConfiguredLocationBackend::ConfiguredLocationBackend(LocationConfiguration configuration)
    : configuration_(std::move(configuration)), status_(configuration_.authorizationStatus) {}

ConfiguredLocationBackend::~ConfiguredLocationBackend() {
    // Invalidating the timers stops any further fire.
    for (auto& [token, stream] : streams_) {
        if (stream.timer) stream.timer->invalidate();
    }
}

void ConfiguredLocationBackend::requestWhenInUseAuthorization() {
    // A request made while one is open, or once the status is determined, does nothing.
    if (status_ != LocationAuthorizationStatus::notDetermined || isRequestOpen_) return;
    isRequestOpen_ = true;
    DispatchQueue::main().async([weak = weak_from_this()] {
        if (auto backend = weak.lock()) backend->answerRequest();
    });
}

void ConfiguredLocationBackend::answerRequest() {
    isRequestOpen_ = false;
    if (status_ != LocationAuthorizationStatus::notDetermined) return;
    status_ = configuration_.whenInUseAnswer;
    // An observer may remove itself or others while the change goes round.
    std::vector<std::uint64_t> tokens;
    for (const auto& [token, observer] : observers_) tokens.push_back(token);
    const auto status = status_;
    for (auto token : tokens) {
        auto it = observers_.find(token);
        if (it == observers_.end()) continue;
        // The observer is copied so that it keeps running even if it removes its own entry.
        auto observer = it->second;
        observer(status);
    }
}

std::uint64_t ConfiguredLocationBackend::addAuthorizationObserver(AuthorizationObserver observer) {
    const auto token = nextToken_++;
    // A null observer still gets a token but is not stored, so removing that token does nothing.
    if (observer) observers_.emplace(token, std::move(observer));
    return token;
}

void ConfiguredLocationBackend::removeAuthorizationObserver(std::uint64_t token) {
    observers_.erase(token);
}

std::uint64_t ConfiguredLocationBackend::startUpdates(FixHandler handler) {
    const auto token = nextToken_++;
    // An empty handler gets a token and no stream.
    if (!handler) return token;
    Stream stream{std::move(handler), nullptr};
    // Without a position the stream is stored but never reports.
    if (configuration_.position) {
        std::weak_ptr<ConfiguredLocationBackend> weak = weak_from_this();
        // The first fix comes on a later main-queue turn, so the caller has its token before the
        // handler runs.
        DispatchQueue::main().async([weak, token] {
            if (auto backend = weak.lock()) backend->report(token);
        });
        stream.timer = Timer::scheduled(
            kFixInterval, true,
            [weak, token](Timer&) {
                if (auto backend = weak.lock()) backend->report(token);
            },
            kCommonRunLoopModes, RunLoop::main());
    }
    streams_.emplace(token, std::move(stream));
    return token;
}

void ConfiguredLocationBackend::stopUpdates(std::uint64_t token) {
    auto it = streams_.find(token);
    if (it == streams_.end()) return;
    if (it->second.timer) it->second.timer->invalidate();
    streams_.erase(it);
}

void ConfiguredLocationBackend::report(std::uint64_t token) {
    auto it = streams_.find(token);
    // A report queued for a stream already stopped finds no entry and does nothing.
    if (it == streams_.end() || !configuration_.position) return;
    // The handler may stop its own stream.
    auto handler = it->second.handler;
    handler(Location{*configuration_.position});
}

}  // namespace platform
