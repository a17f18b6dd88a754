/*
 * Finds the one configured camera and decides video and audio authorisation by trying to open the
 * devices. A probe opens and closes the device, then sorts the outcome into granted, refused or
 * unavailable. use() turns a probe into the stored status of a Record under the mutex and marks
 * that media type as used. A forced status from the configuration is answered without touching the
 * records. requestAccess probes on the camera control queue and answers on the main queue;
 * openForCapture probes synchronously and then asks the backend.
 */
#include "platform/media/CaptureDeviceManager.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/DispatchQueue.h"
#include "platform/core/SerialDispatchQueue.h"

namespace platform {

namespace {

// Only these two errors mean access is refused. Any other error, such as ENOENT or EBUSY, makes
// the device merely unavailable and decides nothing.
bool isRefusal(int error) { return error == EACCES || error == EPERM; }

// Opens and closes a file the way its user will: V4L2 devices read and write.
int openError(const std::string& path, int flags) {
    // O_NONBLOCK keeps the open from waiting on the device. On success the descriptor is closed
    // again at once and 0 is returned; on failure errno is returned.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

// This is used only for the error text of a forced status. The last return covers a value outside
// the enum.
const char* statusName(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::notDetermined:
            return "not determined";
        case AuthorizationStatus::restricted:
            return "restricted";
        case AuthorizationStatus::denied:
            return "denied";
        case AuthorizationStatus::authorized:
            return "authorised";
    }
    return "unknown";
}

}  // namespace

// As a function-local static, the queue is made once, on first use, and shared by every manager
// and every session.
SerialDispatchQueue& cameraControlQueue() {
    static SerialDispatchQueue queue("camera-control");
    return queue;
}

// The constructor is private, so the object is built with new rather than make_shared. Owning it
// through shared_ptr is what lets devices() and requestAccess call shared_from_this.
std::shared_ptr<CaptureDeviceManager> CaptureDeviceManager::make(
    CameraConfiguration configuration, std::shared_ptr<VideoSourceBackend> backend) {
    return std::shared_ptr<CaptureDeviceManager>(
        new CaptureDeviceManager(std::move(configuration), std::move(backend)));
}

CaptureDeviceManager::CaptureDeviceManager(CameraConfiguration configuration,
                                           std::shared_ptr<VideoSourceBackend> backend)
    : configuration_(std::move(configuration)), backend_(std::move(backend)) {}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDeviceManager::devices(
    const std::vector<CaptureDeviceType>& deviceTypes, MediaType mediaType,
    CaptureDevicePosition position) {
    std::vector<std::shared_ptr<CaptureDevice>> found;
    const auto& camera = configuration_.camera;
    // There is at most one device: the configured camera, and for video only.
    if (camera.kind == VideoSourceKind::none || mediaType != MediaType::video) return found;
    const auto type = CaptureDeviceType::builtInWideAngleCamera;
    if (std::find(deviceTypes.begin(), deviceTypes.end(), type) == deviceTypes.end()) return found;
    const auto cameraPosition = CaptureDevicePosition::front;
    // A configured camera is always at the front. Asking for back therefore returns nothing, while
    // unspecified matches.
    if (position != CaptureDevicePosition::unspecified && position != cameraPosition) return found;
    // Each call makes a new CaptureDevice that holds this manager strongly, so two calls never
    // return the same pointer. Compare devices by uniqueID instead.
    found.push_back(std::shared_ptr<CaptureDevice>(
        new CaptureDevice(shared_from_this(), camera, cameraPosition)));
    return found;
}

std::shared_ptr<CaptureDevice> CaptureDeviceManager::defaultDevice(CaptureDeviceType deviceType,
                                                                   MediaType mediaType,
                                                                   CaptureDevicePosition position) {
    // With a single type, this is the one configured camera or nullptr.
    auto found = devices({deviceType}, mediaType, position);
    return found.empty() ? nullptr : found.front();
}

// This returns a reference into configuration_, which forceAuthorization changes.
const std::optional<AuthorizationStatus>& CaptureDeviceManager::forced(MediaType mediaType) const {
    return mediaType == MediaType::video ? configuration_.forcedVideoAuthorization
                                         : configuration_.forcedAudioAuthorization;
}

CaptureDeviceManager::Probe CaptureDeviceManager::probe(MediaType mediaType) const {
    return mediaType == MediaType::audio ? probeAudio() : probeCamera(configuration_.camera);
}

CaptureDeviceManager::Probe CaptureDeviceManager::probeAudio() const {
    {
        snd_pcm_t* pcm = nullptr;
        // SND_PCM_NONBLOCK keeps a busy device from blocking the probe. ALSA reports failure as a
        // negative errno, which is why -result is checked below.
        const int result = snd_pcm_open(&pcm, configuration_.audioCaptureDevice.c_str(),
                                        SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        if (result >= 0) {
            snd_pcm_close(pcm);
            return {Answer::granted, ""};
        }
        const std::string reason = "the audio capture device \"" +
                                   configuration_.audioCaptureDevice +
                                   "\" cannot be opened: " + snd_strerror(result);
        // For example, a result of -EACCES gives refused, while -EBUSY gives unavailable.
        return {isRefusal(-result) ? Answer::refused : Answer::unavailable, reason};
    }
}

CaptureDeviceManager::Probe CaptureDeviceManager::probeCamera(
    const VideoSourceDescription& camera) const {
    int error = 0;
    switch (camera.kind) {
        case VideoSourceKind::none:
            return {Answer::unavailable, "no camera is configured"};
        // The test pattern has no device file, so it is always granted.
        case VideoSourceKind::testPattern:
            return {Answer::granted, ""};
        case VideoSourceKind::v4l2Device:
            // The V4L2 node is opened read-write as a capture would open it; a still image is
            // opened read-only.
            error = openError(camera.location, O_RDWR);
            break;
        case VideoSourceKind::stillImage:
            error = openError(camera.location, O_RDONLY);
            break;
    }
    if (error == 0) return {Answer::granted, ""};
    return {isRefusal(error) ? Answer::refused : Answer::unavailable,
            "the camera \"" + camera.location + "\" cannot be opened: " + std::strerror(error)};
}

// An unavailable answer leaves the status as it was. A camera once authorised stays authorised
// after its device disappears.
AuthorizationStatus CaptureDeviceManager::use(MediaType mediaType, const Probe& probe) {
    std::lock_guard lock(mutex_);
    Record& record = mediaType == MediaType::video ? video_ : audio_;
    record.used = true;
    if (probe.answer == Answer::granted) record.status = AuthorizationStatus::authorized;
    if (probe.answer == Answer::refused) record.status = AuthorizationStatus::denied;
    return record.status;
}

AuthorizationStatus CaptureDeviceManager::authorizationStatus(MediaType mediaType) {
    // A forced status wins without probing or marking any use.
    if (const auto& status = forced(mediaType)) return *status;
    {
        std::lock_guard lock(mutex_);
        const Record& record = mediaType == MediaType::video ? video_ : audio_;
        // Before the first use no probe runs, so a mere query never opens the device.
        if (!record.used) return AuthorizationStatus::notDetermined;
    }
    // The probe runs outside the lock because it opens files; use() then locks again to store the
    // result.
    return use(mediaType, probe(mediaType));
}

// This takes effect for the next query, request or opening. The records are not changed, so
// clearing the force falls back to whatever the last probe left.
void CaptureDeviceManager::forceAuthorization(MediaType mediaType,
                                              std::optional<AuthorizationStatus> status) {
    (mediaType == MediaType::video ? configuration_.forcedVideoAuthorization
                                   : configuration_.forcedAudioAuthorization) = status;
}

void CaptureDeviceManager::requestAccess(MediaType mediaType,
                                         std::function<void(bool granted)> completion) {
    // Every answer, forced or probed, goes through this wrapper, so it reaches the main queue
    // asynchronously. An empty completion is skipped.
    auto answer = [completion = std::move(completion)](bool granted) {
        if (!completion) return;
        DispatchQueue::main().async([completion, granted] { completion(granted); });
    };
    if (const auto& status = forced(mediaType)) {
        answer(*status == AuthorizationStatus::authorized);
        return;
    }
    // The lambda holds the manager strongly, which keeps it alive until the probe has run.
    cameraControlQueue().async([self = shared_from_this(), mediaType, answer] {
        const Probe probe = self->probe(mediaType);
        self->use(mediaType, probe);
        // The answer is the probe's own answer, not the stored status. An unavailable device
        // answers false even when an earlier probe authorised it.
        answer(probe.answer == Answer::granted);
    });
}

Result<void> CaptureDeviceManager::openForCapture(const CaptureDevice& device) {
    // Only a forced denied or restricted refuses here. A forced authorized or notDetermined still
    // probes, so a missing camera still fails with ENODEV.
    if (const auto& status = forced(MediaType::video);
        status &&
        (*status == AuthorizationStatus::denied || *status == AuthorizationStatus::restricted)) {
        return Error{EACCES, std::string("Camera access is ") + statusName(*status) + "."};
    }
    const Probe answer = probeCamera(device.source());
    // Under a forced status the records stay untouched, as in the other paths.
    if (!forced(MediaType::video)) use(MediaType::video, answer);
    if (answer.answer == Answer::refused) {
        return Error{EACCES, "Camera access is denied: " + answer.reason + "."};
    }
    if (answer.answer == Answer::unavailable)
        return Error{ENODEV, "No camera: " + answer.reason + "."};
    // Access is settled at this point, but the backend may still reject the source description.
    return backend_->check(device.source());
}

}  // namespace platform
