/*
 * Keeps one process-wide map from "type___name" keys to shared devices, filled on first use by
 * loadDevices, and routes each call by looking the device up with getDevice. initializeDevice
 * disposes of any registered device first, and when that dispose answers success or notInitialized
 * it replaces the entry through initializeDeviceInner. Start, stop and dispose forward to the
 * device found, or answer noDeviceTypeAndName (7) themselves when there is none. Every answer
 * except the status query reaches the caller through its callback. The extern "C" block exports
 * the library's version number and text.
 */
#include "Sensing/DeviceController.h"

#include "Sensing/Messages.h"
#include "Sensing/devices/VessorQB2000.h"

extern "C" {
const double SensingVersionNumber = 1.0;
const unsigned char SensingVersionString[] = "Sensing library, version 1.0";
}

namespace sensing {

namespace {

using Registry = std::map<std::string, std::shared_ptr<Device>>;

// Made once, on first use, and kept to the end of the process.
Registry& devices() {
    // A function-local static: the language runs this initializer once even if threads race, so
    // the first lookup, not library load, creates the initial tester.
    static Registry registry = DeviceController::loadDevices();
    return registry;
}

// "Dummy" and every type not listed make nothing, and initializeDeviceInner treats that as erasing
// the entry. A new known type must be added here before it can be initialized.
std::shared_ptr<Device> makeDevice(const std::string& deviceType, const std::string& deviceName) {
    if (deviceType == "Dummy") return nullptr;
    if (deviceType == "VessorQB2000") return VessorQB2000::create(deviceType, deviceName);
    return nullptr;
}

}  // namespace

// Example: type "VessorQB2000" and name "VessorQB2000" give "VessorQB2000___VessorQB2000".
std::string deviceKey(const std::string& deviceType, const std::string& deviceName) {
    return deviceType + "___" + deviceName;
}

Registry DeviceController::loadDevices() {
    Registry registry;
    // The key is spelled out rather than built by deviceKey, so it must keep deviceKey's form or
    // getDevice will never find this entry.
    registry["VessorQB2000___VessorQB2000"] = VessorQB2000::create("VessorQB2000", "VessorQB2000");
    return registry;
}

std::shared_ptr<Device> DeviceController::getDevice(const std::string& deviceType,
                                                    const std::string& deviceName) {
    auto& registry = devices();
    auto found = registry.find(deviceKey(deviceType, deviceName));
    // A copy of the shared pointer, so the caller keeps the device alive even if the registry
    // drops it later. find, not operator[], so a miss answers null and inserts nothing.
    return found == registry.end() ? nullptr : found->second;
}

void DeviceController::initializeDevice(const std::string& deviceType,
                                        const std::string& deviceName, InitializeAction action,
                                        NotifyStatusAction notifyStatusAction,
                                        const std::optional<Options>& options) {
    // Held here: the registry lets go of the old device while it is still answering.
    auto device = getDevice(deviceType, deviceName);
    // With nothing registered there is nothing to dispose of, so initialization starts at once.
    if (!device) {
        initializeDeviceInner(deviceType, deviceName, std::move(action),
                              std::move(notifyStatusAction), options);
        return;
    }
    // The names and options are captured by copy because dispose may answer after this call has
    // returned and the caller's references are gone.
    device->dispose([deviceType, deviceName, action = std::move(action),
                     notifyStatusAction = std::move(notifyStatusAction),
                     options](DeviceReturnCode code) {
        // Both codes mean the old device no longer stands in the way, so initialization goes
        // ahead.
        switch (code) {
            case DeviceReturnCode::success:
            case DeviceReturnCode::notInitialized:
                initializeDeviceInner(deviceType, deviceName, action, notifyStatusAction, options);
                return;
            // The old device stays registered and nothing new is made. The initialize callback
            // gets the dispose code itself with the device name as { "uuid": "<name>" }.
            case DeviceReturnCode::failedToStop:
            case DeviceReturnCode::failedToDispose:
            case DeviceReturnCode::inProgress:
                if (action) action(code, reinitializeText(deviceName));
                return;
            // Any other dispose code is reported as failedToInitialize. Example: a dispose
            // answering notRunning (14) reaches the caller as 3.
            default:
                if (action)
                    action(DeviceReturnCode::failedToInitialize, reinitializeText(deviceName));
                return;
        }
    });
}

void DeviceController::initializeDeviceInner(const std::string& deviceType,
                                             const std::string& deviceName, InitializeAction action,
                                             NotifyStatusAction notifyStatusAction,
                                             const std::optional<Options>& options) {
    auto& registry = devices();
    const std::string key = deviceKey(deviceType, deviceName);
    // A made device replaces whatever was under the key. Making nothing erases the entry, so
    // re-initializing as "Dummy" drops any device registered under that key.
    if (auto device = makeDevice(deviceType, deviceName)) {
        registry[key] = std::move(device);
    } else {
        registry.erase(key);
    }
    // Looked up again rather than using the made pointer, so a miss here means makeDevice made
    // nothing. That miss answers 7 with empty text, unlike startSensing's formatted text.
    auto device = getDevice(deviceType, deviceName);
    if (!device) {
        if (action) action(DeviceReturnCode::noDeviceTypeAndName, "");
        return;
    }
    // Installed before initialize so that status changes during initialization already reach the
    // caller. An empty callback installs nothing.
    if (notifyStatusAction) device->setNotifyStatus(std::move(notifyStatusAction));
    device->initialize(std::move(action), options);
}

void DeviceController::startSensing(const std::string& deviceType, const std::string& deviceName,
                                    StartAction action, const std::optional<Options>&) {
    auto device = getDevice(deviceType, deviceName);
    // The text is a start-style body: label noDeviceTypeAndName, value discoveryFailed.
    if (!device) {
        if (action) {
            action(DeviceReturnCode::noDeviceTypeAndName,
                   formattedErrorString("noDeviceTypeAndName", "discoveryFailed"));
        }
        return;
    }
    device->start(std::move(action));
}

void DeviceController::stopSensing(const std::string& deviceType, const std::string& deviceName,
                                   StopAction action, const std::optional<Options>&) {
    auto device = getDevice(deviceType, deviceName);
    if (!device) {
        // Stop and dispose callbacks carry only a code, so a miss is just 7.
        if (action) action(DeviceReturnCode::noDeviceTypeAndName);
        return;
    }
    device->stop(std::move(action));
}

void DeviceController::disposeDevice(const std::string& deviceType, const std::string& deviceName,
                                     DisposeAction action, const std::optional<Options>&) {
    auto device = getDevice(deviceType, deviceName);
    if (!device) {
        if (action) action(DeviceReturnCode::noDeviceTypeAndName);
        return;
    }
    device->dispose(std::move(action));
}

DeviceStatus DeviceController::getDeviceStatus(const std::string& deviceType,
                                               const std::string& deviceName) {
    auto device = getDevice(deviceType, deviceName);
    // A missing device and a device that reports unknown both give unknown.
    return device ? device->status() : DeviceStatus::unknown;
}

std::string DeviceController::nowDate() { return sensing::nowDate(); }

std::string DeviceController::formattedErrorString(const std::string& label,
                                                   const std::string& dataString) {
    // Example: label "L" and data "D" give { "timeDate" : "<now>", "action" : "Start", "label" :
    // "L", "body" : "{ \"value\" : \"D\" }" }.
    return bodyMessage(sensing::nowDate(), "Start", label, dataString);
}

}  // namespace sensing
