#pragma once
// The state of a tester and the result or event code that every library callback
// carries. Both cross the C ABI as 64-bit integers; an integer outside the range
// converts to no value.

#include <cstdint>
#include <optional>

#include "Sensing/SensingExport.h"

namespace sensing {

enum class DeviceStatus : int64_t {
    unknown = 0,
    unInitialized = 1,
    scanning = 2,
    connecting = 3,
    disconnecting = 4,
    ready = 5,
    running = 6,
    preRunning = 7,
};

enum class DeviceReturnCode : int64_t {
    success = 0,
    reserved1 = 1,
    reserved2 = 2,
    failedToInitialize = 3,
    data = 4,
    reserved5 = 5,
    reserved6 = 6,
    noDeviceTypeAndName = 7,
    failedToConnect = 8,
    notReady = 9,
    failedToStart = 10,
    measurementCanceled = 11,
    alreadyRunning = 12,
    failedToStop = 13,
    notRunning = 14,
    failedToDispose = 15,
    notInitialized = 16,
    inProgress = 17,
    reserved18 = 18,
    reserved19 = 19,
    reserved20 = 20,
    reserved21 = 21,
    preparing = 22,
    waiting = 23,
    measuring = 24,
    overLimitation = 25,
    measurementFailed = 26,
    measurementTimeout = 27,
};

SENSING_EXPORT std::optional<DeviceStatus> deviceStatusFromRawValue(int64_t rawValue);
SENSING_EXPORT std::optional<DeviceReturnCode> deviceReturnCodeFromRawValue(int64_t rawValue);

constexpr int64_t rawValue(DeviceStatus status) { return static_cast<int64_t>(status); }
constexpr int64_t rawValue(DeviceReturnCode code) { return static_cast<int64_t>(code); }

}  // namespace sensing
