/*
 * Builds a discovered camera's unique identifier and display name from its source description,
 * once, when CaptureDeviceManager constructs it. After that the device only hands out these stored
 * strings.
 */
#include "platform/media/CaptureDevice.h"

#include "platform/media/CaptureDeviceManager.h"

namespace platform {

namespace {

// For a V4L2 device at /dev/video0 this gives "v4l2:/dev/video0". A kind of none falls through to
// the empty string.
std::string uniqueIdOf(const VideoSourceDescription& source) {
    switch (source.kind) {
        case VideoSourceKind::v4l2Device:
            return "v4l2:" + source.location;
        case VideoSourceKind::stillImage:
            return "still-image:" + source.location;
        case VideoSourceKind::testPattern:
            return "test-pattern";
        case VideoSourceKind::none:
            break;
    }
    return "";
}

std::string nameOf(const VideoSourceDescription& source) {
    switch (source.kind) {
        case VideoSourceKind::v4l2Device:
            return "Camera (" + source.location + ")";
        case VideoSourceKind::stillImage:
            return "Still image (" + source.location + ")";
        case VideoSourceKind::testPattern:
            return "Test pattern";
        case VideoSourceKind::none:
            break;
    }
    return "";
}

}  // namespace

// uniqueID_ and localizedName_ are built from source_, not from the parameter, which has already
// been moved from. This works only because source_ is declared before both of them.
CaptureDevice::CaptureDevice(std::shared_ptr<CaptureDeviceManager> manager,
                             VideoSourceDescription source, CaptureDevicePosition position)
    : manager_(std::move(manager)),
      source_(std::move(source)),
      uniqueID_(uniqueIdOf(source_)),
      localizedName_(nameOf(source_)),
      position_(position) {}

}  // namespace platform
