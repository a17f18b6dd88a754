#pragma once
// The interface of one tester. DeviceController holds testers only through it, so
// any implementation can be registered. Callbacks are held by the device in fields
// of its own until a later call stores another one; an empty function is "none".

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Sensing/DeviceTypes.h"
#include "Sensing/SensingExport.h"

namespace sensing {

// The text handed to a callback is valid for the duration of the call.
using InitializeAction = std::function<void(DeviceReturnCode, const std::string&)>;
using StartAction = std::function<void(DeviceReturnCode, const std::string&)>;
using StopAction = std::function<void(DeviceReturnCode)>;
using DisposeAction = std::function<void(DeviceReturnCode)>;
using NotifyStatusAction = std::function<void(DeviceStatus)>;

// Text keys to text values; a tester reads the keys it knows and ignores the rest.
using Options = std::map<std::string, std::string>;

class SENSING_EXPORT Device {
public:
    virtual ~Device() = default;

    virtual std::string type() const = 0;
    virtual void setType(const std::string& type) = 0;
    virtual std::string name() const = 0;
    virtual void setName(const std::string& name) = 0;
    virtual DeviceStatus status() const = 0;
    virtual void setStatus(DeviceStatus status) = 0;

    virtual void initialize(InitializeAction action, const std::optional<Options>& options) = 0;
    virtual void start(StartAction action) = 0;
    virtual void stop(StopAction action) = 0;
    virtual void dispose(DisposeAction action) = 0;
    // Replaces the status callback; it hears every status change the device makes.
    virtual void setNotifyStatus(NotifyStatusAction action) = 0;
};

}  // namespace sensing
