/*
 * Maps adapter and link states to the snake_case names used in descriptions and logs. A value
 * outside the listed enumerators falls through the switch to a fixed default.
 */
#include "platform/bluetooth/Bluetooth.h"

namespace platform::bluetooth {

std::string_view centralStateName(CentralState state) {
    switch (state) {
        case CentralState::unknown:
            return "unknown";
        case CentralState::resetting:
            return "resetting";
        case CentralState::unsupported:
            return "unsupported";
        case CentralState::unauthorized:
            return "unauthorized";
        case CentralState::poweredOff:
            return "powered_off";
        case CentralState::poweredOn:
            return "powered_on";
    }
    // Reached only by a value that is not a listed enumerator, so it is reported like an adapter
    // of unknown state.
    return "unknown";
}

std::string_view peripheralStateName(PeripheralState state) {
    switch (state) {
        case PeripheralState::disconnected:
            return "disconnected";
        case PeripheralState::connecting:
            return "connecting";
        case PeripheralState::connected:
            return "connected";
        case PeripheralState::disconnecting:
            return "disconnecting";
    }
    // Same fallback for links: an unlisted value reads as no link.
    return "disconnected";
}

}  // namespace platform::bluetooth
