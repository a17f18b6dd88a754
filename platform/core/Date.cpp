/*
 * WallClock answers system time, or while pinned, the pinned moment plus the time the main run
 * loop has gained since pin() was called, so advancing a virtual loop clock moves the wall clock
 * too.
 */
#include "platform/core/Date.h"

#include <cmath>
#include <mutex>

#include "platform/core/RunLoop.h"

namespace platform {

namespace {

std::mutex clockMutex;
std::optional<Date> pinnedMoment;
double loopTimeAtPin = 0;

}  // namespace

Date WallClock::now() {
    std::lock_guard lock(clockMutex);
    if (!pinnedMoment) {
        return std::chrono::time_point_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now());
    }
    double elapsed = RunLoop::main().now() - loopTimeAtPin;
    // Elapsed seconds are truncated to microseconds: 1.5 s after pinning gives the pinned moment
    // plus 1500000 µs.
    return *pinnedMoment + std::chrono::microseconds(static_cast<long long>(elapsed * 1e6));
}

void WallClock::pin(Date moment) {
    // Read before clockMutex is taken, so pin never holds both locks at once.
    double loopNow = RunLoop::main().now();
    std::lock_guard lock(clockMutex);
    pinnedMoment = moment;
    loopTimeAtPin = loopNow;
}

void WallClock::unpin() {
    std::lock_guard lock(clockMutex);
    pinnedMoment.reset();
}

bool WallClock::isPinned() {
    std::lock_guard lock(clockMutex);
    return pinnedMoment.has_value();
}

Date dateFromSecondsSince1970(double seconds) {
    // Rounded to the nearest microsecond: 1.0000004 s becomes 1000000 µs.
    return Date(std::chrono::microseconds(static_cast<long long>(std::llround(seconds * 1e6))));
}

double secondsSince1970(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

}  // namespace platform
