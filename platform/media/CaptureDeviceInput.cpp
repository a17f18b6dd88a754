/*
 * Makes a capture session's input only after the camera's manager has opened the device for
 * capture. A null camera fails with ENODEV.
 */
#include "platform/media/CaptureDeviceInput.h"

#include <cerrno>

#include "platform/media/CaptureDeviceManager.h"

namespace platform {

CaptureDeviceInput::CaptureDeviceInput(std::shared_ptr<CaptureDevice> device)
    : device_(std::move(device)) {}

Result<std::shared_ptr<CaptureDeviceInput>> CaptureDeviceInput::make(
    const std::shared_ptr<CaptureDevice>& device) {
    if (!device) return Error{ENODEV, "No camera was given for the input."};
    // This counts as the camera's first use, and its EACCES, ENODEV or backend error is returned
    // unchanged.
    if (auto opened = device->manager()->openForCapture(*device); !opened) return opened.error();
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(device));
}

}  // namespace platform
