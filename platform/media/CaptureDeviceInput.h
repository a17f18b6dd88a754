#pragma once
// A capture session's input made from a camera. Making one opens the device, so it fails
// when there is no camera, access is refused, or the backend cannot use the device.

#include <memory>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/media/CaptureDevice.h"

namespace platform {

class BW_EXPORT CaptureDeviceInput {
public:
    static Result<std::shared_ptr<CaptureDeviceInput>> make(
        const std::shared_ptr<CaptureDevice>& device);

    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

private:
    friend class CaptureSession;
    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device);

    std::shared_ptr<CaptureDevice> device_;
    // An input belongs to one session at most.
    bool isInSession_ = false;
};

}  // namespace platform
