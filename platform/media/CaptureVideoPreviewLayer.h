#pragma once
// The live picture of a capture session, as a layer of the screen model. It is the session's
// frame consumer and keeps the newest frame; a port draws that frame (GTK: as a texture)
// with the layer's video gravity when told that it changed. Main thread only.

#include <functional>
#include <memory>

#include "platform/core/Export.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/VideoFrame.h"

namespace platform {

enum class VideoGravity {
    // The whole picture, letterboxed.
    resizeAspect,
    // The picture fills the layer, cut at the sides or top and bottom.
    resizeAspectFill,
    // Stretched to the layer.
    resize,
};

enum class VideoOrientation { portrait, portraitUpsideDown, landscapeRight, landscapeLeft };

// The path from the session's camera to the layer. Frames arrive upright; the orientation
// is what the layer asks to be shown.
class CaptureConnection {
public:
    bool isVideoOrientationSupported() const { return true; }
    VideoOrientation videoOrientation() const { return orientation_; }
    void setVideoOrientation(VideoOrientation orientation) { orientation_ = orientation; }

private:
    VideoOrientation orientation_ = VideoOrientation::portrait;
};

class BW_EXPORT CaptureVideoPreviewLayer
    : public std::enable_shared_from_this<CaptureVideoPreviewLayer> {
public:
    static std::shared_ptr<CaptureVideoPreviewLayer> make(std::shared_ptr<CaptureSession> session);
    // Stops consuming the session's frames.
    ~CaptureVideoPreviewLayer();
    CaptureVideoPreviewLayer(const CaptureVideoPreviewLayer&) = delete;
    CaptureVideoPreviewLayer& operator=(const CaptureVideoPreviewLayer&) = delete;

    const std::shared_ptr<CaptureSession>& session() const { return session_; }

    VideoGravity videoGravity() const { return gravity_; }
    void setVideoGravity(VideoGravity gravity) { gravity_ = gravity; }

    // None while the session has no camera input.
    CaptureConnection* connection();

    // The newest frame; none before the first.
    const std::shared_ptr<const VideoFrame>& currentFrame() const { return frame_; }
    // For the port: called after the current frame changed.
    void setFrameChangedHandler(std::function<void()> handler) {
        frameChanged_ = std::move(handler);
    }

private:
    explicit CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session);
    void show(const std::shared_ptr<const VideoFrame>& frame);

    std::shared_ptr<CaptureSession> session_;
    std::uint64_t consumerToken_ = 0;
    VideoGravity gravity_ = VideoGravity::resizeAspect;
    CaptureConnection connection_;
    std::shared_ptr<const VideoFrame> frame_;
    std::function<void()> frameChanged_;
};

}  // namespace platform
