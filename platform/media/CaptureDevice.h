#pragma once
// A camera that the configuration names, as device discovery finds it: its identity, type and
// position, and the source description a backend turns into live frames. Made by
// CaptureDeviceManager; a device input opens it.

#include <memory>
#include <string>

#include "platform/media/VideoSource.h"

namespace platform {

class CaptureDeviceManager;

enum class MediaType { video, audio };

enum class CaptureDevicePosition { unspecified, back, front };

enum class CaptureDeviceType { builtInWideAngleCamera };

enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

class CaptureDevice {
public:
    // "v4l2:" + the device node, "still-image:" + the file, or "test-pattern".
    const std::string& uniqueID() const { return uniqueID_; }
    const std::string& localizedName() const { return localizedName_; }
    CaptureDeviceType deviceType() const { return deviceType_; }
    CaptureDevicePosition position() const { return position_; }
    bool hasMediaType(MediaType type) const { return type == MediaType::video; }

    const VideoSourceDescription& source() const { return source_; }
    // The manager that found the device: its backend and its record of access.
    const std::shared_ptr<CaptureDeviceManager>& manager() const { return manager_; }

private:
    friend class CaptureDeviceManager;
    CaptureDevice(std::shared_ptr<CaptureDeviceManager> manager, VideoSourceDescription source,
                  CaptureDevicePosition position);

    std::shared_ptr<CaptureDeviceManager> manager_;
    VideoSourceDescription source_;
    std::string uniqueID_;
    std::string localizedName_;
    CaptureDeviceType deviceType_ = CaptureDeviceType::builtInWideAngleCamera;
    CaptureDevicePosition position_;
};

}  // namespace platform
