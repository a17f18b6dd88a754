/*
 * Maps a tester's status to the refusal that start, stop or dispose answers with, or to none when
 * the call may go ahead. A status with no case in a switch reaches the final return and so counts
 * as allowed.
 */
#include "Sensing/StatusChecks.h"

namespace sensing::detail {

// Only ready lets start go ahead. The text is a bare word that the tester lays out itself, with
// kStatusCheck as the label.
std::optional<StartRefusal> startRefusal(DeviceStatus status) {
    switch (status) {
        case DeviceStatus::unknown:
            return StartRefusal{DeviceReturnCode::failedToStart, "failedToStart"};
        case DeviceStatus::unInitialized:
        case DeviceStatus::scanning:
        case DeviceStatus::connecting:
        case DeviceStatus::disconnecting:
            return StartRefusal{DeviceReturnCode::notReady, "notReady"};
        case DeviceStatus::running:
        case DeviceStatus::preRunning:
            return StartRefusal{DeviceReturnCode::alreadyRunning, "alreadyRunning"};
        case DeviceStatus::ready:
            break;
    }
    return std::nullopt;
}

// Only running and preRunning let stop go ahead. Ready answers notRunning, not notReady.
std::optional<DeviceReturnCode> stopRefusal(DeviceStatus status) {
    switch (status) {
        case DeviceStatus::unknown:
            return DeviceReturnCode::failedToStop;
        case DeviceStatus::unInitialized:
        case DeviceStatus::scanning:
        case DeviceStatus::connecting:
        case DeviceStatus::disconnecting:
            return DeviceReturnCode::notReady;
        case DeviceStatus::ready:
            return DeviceReturnCode::notRunning;
        case DeviceStatus::running:
        case DeviceStatus::preRunning:
            break;
    }
    return std::nullopt;
}

// Dispose is refused before initialization and while a scan or a link change is under way
// (inProgress). Ready, running and preRunning may all be released.
std::optional<DeviceReturnCode> disposeRefusal(DeviceStatus status) {
    switch (status) {
        case DeviceStatus::unknown:
            return DeviceReturnCode::failedToDispose;
        case DeviceStatus::unInitialized:
            return DeviceReturnCode::notInitialized;
        case DeviceStatus::scanning:
        case DeviceStatus::connecting:
        case DeviceStatus::disconnecting:
            return DeviceReturnCode::inProgress;
        case DeviceStatus::ready:
        case DeviceStatus::running:
        case DeviceStatus::preRunning:
            break;
    }
    return std::nullopt;
}

}  // namespace sensing::detail
