#pragma once
// The cameras and the microphone that the configuration names: device discovery, the
// authorisation status of video and audio, and access requests. The application builds one
// from its settings and a backend, and hands it to the screens.
//
// On Linux, access is the device's file permissions: a device is authorised when it can be
// opened and denied when opening it is refused (EACCES, EPERM). Until the first use (an
// access request, or a device input made from the camera) the status is not determined;
// after it, each status query opens the device again, so that a change of permissions shows.
// Other reasons not to open (no such device, busy) determine nothing. The configuration may
// force either status instead.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/VideoSource.h"

namespace platform {

class SerialDispatchQueue;

// The camera thread: device probes and every session's opening, starting and stopping of its
// camera run there one at a time, so a stop is done before the next start opens the device.
SerialDispatchQueue& cameraControlQueue();

struct CameraConfiguration {
    // The camera: a V4L2 device, a still image, the test pattern, or none. Any configured
    // camera is the front built-in wide-angle camera, as a kiosk's camera faces its user.
    VideoSourceDescription camera;
    // Statuses that hold whatever the devices say (tests, kiosks).
    std::optional<AuthorizationStatus> forcedVideoAuthorization;
    std::optional<AuthorizationStatus> forcedAudioAuthorization;
    // The ALSA capture device of the audio input, whose access is the audio authorisation.
    std::string audioCaptureDevice = "default";
};

class BW_EXPORT CaptureDeviceManager : public std::enable_shared_from_this<CaptureDeviceManager> {
public:
    static std::shared_ptr<CaptureDeviceManager> make(CameraConfiguration configuration,
                                                      std::shared_ptr<VideoSourceBackend> backend);

    const CameraConfiguration& configuration() const { return configuration_; }
    VideoSourceBackend& backend() const { return *backend_; }

    // Device discovery: the devices of one of the types that carry the media type, at the
    // position (unspecified matches every position), in a stable order.
    std::vector<std::shared_ptr<CaptureDevice>> devices(
        const std::vector<CaptureDeviceType>& deviceTypes, MediaType mediaType,
        CaptureDevicePosition position);
    // The first device that discovery finds for one type; none when there is none.
    std::shared_ptr<CaptureDevice> defaultDevice(CaptureDeviceType deviceType, MediaType mediaType,
                                                 CaptureDevicePosition position);

    // Main thread, like the rest; may open the device to see (see above).
    AuthorizationStatus authorizationStatus(MediaType mediaType);
    // Forces a status from now on, as the configuration does (none: the device decides
    // again); a kiosk's settings may change while it runs.
    void forceAuthorization(MediaType mediaType, std::optional<AuthorizationStatus> status);
    // Counts as the first use. The device is opened on the camera thread; the completion
    // runs on the main queue with whether access is granted now.
    void requestAccess(MediaType mediaType, std::function<void(bool granted)> completion);

    // What making a device input does first: counts as the first use of the camera and
    // fails when access is refused or forced off, or the device cannot be opened.
    Result<void> openForCapture(const CaptureDevice& device);

private:
    enum class Answer { granted, refused, unavailable };
    struct Probe {
        Answer answer;
        std::string reason;  // why not, for an error
    };
    struct Record {
        bool used = false;
        AuthorizationStatus status = AuthorizationStatus::notDetermined;
    };

    CaptureDeviceManager(CameraConfiguration configuration,
                         std::shared_ptr<VideoSourceBackend> backend);
    Probe probe(MediaType mediaType) const;
    Probe probeAudio() const;
    Probe probeCamera(const VideoSourceDescription& camera) const;
    const std::optional<AuthorizationStatus>& forced(MediaType mediaType) const;
    // Marks the first use and takes what the probe says about access.
    AuthorizationStatus use(MediaType mediaType, const Probe& probe);

    CameraConfiguration configuration_;
    std::shared_ptr<VideoSourceBackend> backend_;
    std::mutex mutex_;
    Record video_;
    Record audio_;
};

}  // namespace platform
