#pragma once
// What a camera backend gives the capture session: a source of live frames made from a plain
// description of the camera. The session owns the threads' outcome; a backend only produces.

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Result.h"
#include "platform/media/VideoFrame.h"

namespace platform {

enum class VideoSourceKind {
    none,
    // A V4L2 capture device node, such as /dev/video0.
    v4l2Device,
    // A JPEG file shown as an endless live picture, for demos and tests.
    stillImage,
    // A generated test picture.
    testPattern,
};

struct VideoSourceDescription {
    VideoSourceKind kind = VideoSourceKind::none;
    // The device node or the image file; unused for the test pattern.
    std::string location;
};

class VideoSource {
public:
    // Called on a streaming thread with each new frame.
    using FrameHandler = std::function<void(std::shared_ptr<const VideoFrame>)>;
    // Called at most once, on a thread of the backend's, when the running source fails or
    // ends. No frame follows it.
    using FailureHandler = std::function<void(const Error&)>;

    // Stops the source first when it still runs.
    virtual ~VideoSource() = default;

    // Starts producing. A failure found at once is answered here and the failure handler is
    // not called; later ones go to the failure handler.
    virtual Result<void> start(FrameHandler onFrame, FailureHandler onFailure) = 0;
    // Stops and joins the backend's threads; no handler runs once this returns. Safe to call
    // again, and after a failure.
    virtual void stop() = 0;
};

class VideoSourceBackend {
public:
    virtual ~VideoSourceBackend() = default;

    // Checks that a source of this description can be made and its device opened, without
    // streaming: what making a device input needs to know.
    virtual Result<void> check(const VideoSourceDescription& description) = 0;
    virtual Result<std::unique_ptr<VideoSource>> makeSource(
        const VideoSourceDescription& description) = 0;
    // Starts in the background what the first source would otherwise wait for; any thread.
    virtual void prepare() {}
};

}  // namespace platform
