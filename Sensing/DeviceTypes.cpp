/*
 * Converts integers from the C ABI into the two enums, accepting only the contiguous ranges those
 * enums declare.
 */
#include "Sensing/DeviceTypes.h"

namespace sensing {

std::optional<DeviceStatus> deviceStatusFromRawValue(int64_t rawValue) {
    if (rawValue < 0 || rawValue > 7) return std::nullopt;
    return static_cast<DeviceStatus>(rawValue);
}

std::optional<DeviceReturnCode> deviceReturnCodeFromRawValue(int64_t rawValue) {
    if (rawValue < 0 || rawValue > 27) return std::nullopt;
    return static_cast<DeviceReturnCode>(rawValue);
}

}  // namespace sensing
