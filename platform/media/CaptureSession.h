#pragma once
// A capture session: one camera input feeding a photo output and a preview. Running it runs
// the camera's live source; frames arrive on the backend's streaming thread, the newest is
// kept in one guarded slot, and the preview takes it on the main thread. The source opens,
// starts and stops on a camera thread shared by all sessions, so a slow device never holds
// up the main thread. Made with its screen and held by shared pointer, since the preview
// layer keeps it too. Main thread only, unless a call says otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/media/VideoFrame.h"

namespace platform {

class CaptureDeviceInput;
class CapturePhotoOutput;

// The photo preset: the camera's full picture, not scaled.
enum class SessionPreset { photo };

class BW_EXPORT CaptureSession {
public:
    CaptureSession();
    // Stops the camera (the camera thread finishes the stop afterwards, and no frame of it
    // shows); captures still waiting for a frame end with an error.
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    SessionPreset sessionPreset() const { return preset_; }
    bool canSetSessionPreset(SessionPreset) const { return true; }
    void setSessionPreset(SessionPreset preset) { preset_ = preset; }

    // Changes between these two take effect together at the outermost commit; outside a
    // pair each change takes effect at once.
    void beginConfiguration();
    void commitConfiguration();

    // One camera input per session; an input or output belongs to one session.
    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    // False, and nothing changes, when the input cannot be added.
    bool addInput(const std::shared_ptr<CaptureDeviceInput>& input);
    // One photo output per session.
    bool canAddOutput(const std::shared_ptr<CapturePhotoOutput>& output) const;
    bool addOutput(const std::shared_ptr<CapturePhotoOutput>& output);
    const std::vector<std::shared_ptr<CaptureDeviceInput>>& inputs() const { return inputs_; }
    const std::vector<std::shared_ptr<CapturePhotoOutput>>& outputs() const { return outputs_; }

    // Both return at once; the camera thread opens or stops the source in the order of the
    // calls. A failure to start, or a later one, stops the session and reaches the runtime
    // error handler on the main thread.
    void startRunning();
    void stopRunning();
    // Any thread.
    bool isRunning() const;

    using RuntimeErrorHandler = std::function<void(const Error&)>;
    void setRuntimeErrorHandler(RuntimeErrorHandler handler);

    // The one consumer of live frames, called on the main thread with the newest frame.
    // Frames that come while one waits for the main thread replace it, so a slow consumer
    // only skips frames; a frame with the same picture as the one before it is not delivered.
    // Answers a token that removes this consumer, and no later one.
    using FrameConsumer = std::function<void(const std::shared_ptr<const VideoFrame>& frame)>;
    std::uint64_t setFrameConsumer(FrameConsumer consumer);
    void removeFrameConsumer(std::uint64_t token);

private:
    friend class CapturePhotoOutput;
    struct Core;
    // Answered exactly once, on any thread: with a frame, or with an error.
    using FrameRequest =
        std::function<void(std::shared_ptr<const VideoFrame> frame, std::optional<Error> error)>;
    // Answers whether the request waits for a frame (and may be cancelled).
    static bool requestFrame(const std::weak_ptr<Core>& core, std::uint64_t id,
                             FrameRequest request);
    static void cancelFrameRequest(const std::weak_ptr<Core>& core, std::uint64_t id,
                                   const Error& error);
    void applyConfiguration();

    SessionPreset preset_ = SessionPreset::photo;
    int configurationDepth_ = 0;
    bool inputsChanged_ = false;
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
    std::vector<std::shared_ptr<CapturePhotoOutput>> outputs_;
    std::shared_ptr<Core> core_;
};

}  // namespace platform
