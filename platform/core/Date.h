#pragma once
// Wall-clock moments. Tests pin the wall clock so that timestamps and object
// keys are exact; everything that needs "now" asks WallClock.

#include <chrono>
#include <optional>

#include "platform/core/Export.h"

namespace platform {

using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

class BW_EXPORT WallClock {
public:
    static Date now();
    // While pinned, now() answers the pinned moment plus whatever virtual time
    // the main run loop has advanced since pinning.
    static void pin(Date moment);
    static void unpin();
    static bool isPinned();
};

// Seconds since 1970 as a Date, and back; handy for tests and storage.
BW_EXPORT Date dateFromSecondsSince1970(double seconds);
BW_EXPORT double secondsSince1970(Date date);

}  // namespace platform
