#pragma once
// Still photos from a capture session: a photo is the JPEG of the session's current frame,
// handed to the delegate on the output's own serial camera queue, never the main thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/core/SerialDispatchQueue.h"
#include "platform/media/CaptureSession.h"

namespace platform {

enum class VideoCodecType { jpeg };

enum class FlashMode { off, on, automatic };

struct CapturePhotoSettings {
    VideoCodecType codec = VideoCodecType::jpeg;
    // Carried for the caller; the cameras here have no flash and no stabilisation.
    FlashMode flashMode = FlashMode::off;
    bool isAutoStillImageStabilizationEnabled = true;
};

class CapturePhoto {
public:
    CapturePhoto() = default;
    explicit CapturePhoto(std::vector<std::uint8_t> jpeg) : jpeg_(std::move(jpeg)) {}
    // The photo as a JPEG file's bytes; none for a capture that failed.
    const std::optional<std::vector<std::uint8_t>>& fileDataRepresentation() const { return jpeg_; }

private:
    std::optional<std::vector<std::uint8_t>> jpeg_;
};

class CapturePhotoOutput;

class CapturePhotoCaptureDelegate {
public:
    virtual ~CapturePhotoCaptureDelegate() = default;
    // Once per capture, on the output's camera queue. On failure the photo has no data and
    // the error says why.
    virtual void didFinishProcessingPhoto(CapturePhotoOutput& output, const CapturePhoto& photo,
                                          const std::optional<Error>& error) = 0;
};

class BW_EXPORT CapturePhotoOutput : public std::enable_shared_from_this<CapturePhotoOutput> {
public:
    // How long a capture waits for a first frame of a session that has just started.
    static constexpr double kFrameWaitSeconds = 10;
    // The quality of the photo's JPEG, 0...1 (see Image::jpegData).
    static constexpr double kJpegQuality = 0.95;

    static std::shared_ptr<CapturePhotoOutput> make();
    ~CapturePhotoOutput();
    CapturePhotoOutput(const CapturePhotoOutput&) = delete;
    CapturePhotoOutput& operator=(const CapturePhotoOutput&) = delete;

    void setPreparedPhotoSettings(std::vector<CapturePhotoSettings> settings) {
        preparedPhotoSettings_ = std::move(settings);
    }
    const std::vector<CapturePhotoSettings>& preparedPhotoSettings() const {
        return preparedPhotoSettings_;
    }

    // Main thread. The output keeps the delegate until the capture has ended, and lets it go
    // on the main thread. A capture ends once: with the photo of the current frame (or the
    // first frame of a session that has just started), or with an error when the output is
    // in no running session, the session stops or fails, or no frame comes in time.
    void capturePhoto(const CapturePhotoSettings& settings,
                      std::shared_ptr<CapturePhotoCaptureDelegate> delegate);

    // The camera queue, on which delegates run.
    SerialDispatchQueue& callbackQueue() { return *queue_; }

private:
    friend class CaptureSession;
    CapturePhotoOutput();
    static void finish(std::shared_ptr<CapturePhotoOutput> output,
                       std::shared_ptr<CapturePhotoCaptureDelegate> delegate,
                       std::shared_ptr<const VideoFrame> frame, std::optional<Error> error);

    std::vector<CapturePhotoSettings> preparedPhotoSettings_;
    std::unique_ptr<SerialDispatchQueue> queue_;
    // Set while the output belongs to a session.
    std::weak_ptr<CaptureSession::Core> session_;
    bool isInSession_ = false;
    std::uint64_t nextCapture_ = 0;
};

}  // namespace platform
