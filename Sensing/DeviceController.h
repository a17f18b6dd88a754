#pragma once
// The one entry of the library that callers use: a registry of devices addressed
// by device type and device name, which creates the tester of a known type on
// initialize and forwards start, stop and dispose to the registered device. It
// answers for the device when none is registered. Use it from one thread (the
// one whose run loop drives the testers); every answer comes through a callback.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Sensing/Device.h"
#include "Sensing/SensingExport.h"

namespace sensing {

class SENSING_EXPORT DeviceController {
public:
    // An instance has no state and no use; every operation is static.
    DeviceController() = default;

    // Replaces a registered device by disposing of it first. Known types:
    // "VessorQB2000"; "Dummy" and any other type register nothing and answer 7.
    static void initializeDevice(const std::string& deviceType, const std::string& deviceName,
                                 InitializeAction action, NotifyStatusAction notifyStatusAction,
                                 const std::optional<Options>& options);
    // The options of start, stop and dispose are accepted and ignored.
    static void startSensing(const std::string& deviceType, const std::string& deviceName,
                             StartAction action, const std::optional<Options>& options = {});
    static void stopSensing(const std::string& deviceType, const std::string& deviceName,
                            StopAction action, const std::optional<Options>& options = {});
    static void disposeDevice(const std::string& deviceType, const std::string& deviceName,
                              DisposeAction action, const std::optional<Options>& options = {});
    // The registered device's status; unknown when none is registered.
    static DeviceStatus getDeviceStatus(const std::string& deviceType,
                                        const std::string& deviceName);

    // The registry as it stands on first use: one tester under "VessorQB2000___VessorQB2000".
    static std::map<std::string, std::shared_ptr<Device>> loadDevices();
    static std::shared_ptr<Device> getDevice(const std::string& deviceType,
                                             const std::string& deviceName);
    static void initializeDeviceInner(const std::string& deviceType, const std::string& deviceName,
                                      InitializeAction action,
                                      NotifyStatusAction notifyStatusAction,
                                      const std::optional<Options>& options);

    static std::string nowDate();
    // The body layout with action "Start".
    static std::string formattedErrorString(const std::string& label,
                                            const std::string& dataString);
};

// The registry key: type, "___", name.
SENSING_EXPORT std::string deviceKey(const std::string& deviceType, const std::string& deviceName);

}  // namespace sensing

extern "C" {
extern SENSING_EXPORT const double SensingVersionNumber;
extern SENSING_EXPORT const unsigned char SensingVersionString[];
}
