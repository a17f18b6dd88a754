/*
 * Turns each capture into one frame request on the session core, plus a timeout on the output's
 * queue. Whichever comes first calls finish: a frame, an error, or the timeout's cancel. finish
 * then encodes the JPEG and calls the delegate on that queue. Each capture gets a fresh id from
 * nextCapture_, and the timeout uses it to cancel only its own waiting request.
 */
#include "platform/media/CapturePhotoOutput.h"

#include <cerrno>

#include "platform/core/DispatchQueue.h"

namespace platform {

std::shared_ptr<CapturePhotoOutput> CapturePhotoOutput::make() {
    return std::shared_ptr<CapturePhotoOutput>(new CapturePhotoOutput());
}

CapturePhotoOutput::CapturePhotoOutput()
    : queue_(std::make_unique<SerialDispatchQueue>("camera")) {}

CapturePhotoOutput::~CapturePhotoOutput() = default;

void CapturePhotoOutput::capturePhoto(const CapturePhotoSettings&,
                                      std::shared_ptr<CapturePhotoCaptureDelegate> delegate) {
    // A null delegate is dropped without any answer.
    if (!delegate) return;
    // The request moves what it holds on to the camera queue, so that no copy of the
    // delegate stays behind on whichever thread answers it.
    CaptureSession::FrameRequest request =
        [output = shared_from_this(), delegate = std::move(delegate)](
            std::shared_ptr<const VideoFrame> frame, std::optional<Error> error) mutable {
            finish(std::move(output), std::move(delegate), std::move(frame), std::move(error));
        };
    if (!isInSession_) {
        request(nullptr, Error{ENODEV, "No photo: the photo output is in no capture session."});
        return;
    }
    const auto id = ++nextCapture_;
    // false means the request was already answered at once, with a ready frame or an error, so no
    // timeout is set.
    if (!CaptureSession::requestFrame(session_, id, std::move(request))) return;
    // The timeout holds the session weakly. If it fires after the request was answered, that id no
    // longer waits and nothing happens.
    queue_->asyncAfter(kFrameWaitSeconds, [session = session_, id] {
        CaptureSession::cancelFrameRequest(
            session, id, Error{ETIMEDOUT, "No photo: no frame came from the camera in time."});
    });
}

void CapturePhotoOutput::finish(std::shared_ptr<CapturePhotoOutput> output,
                                std::shared_ptr<CapturePhotoCaptureDelegate> delegate,
                                std::shared_ptr<const VideoFrame> frame,
                                std::optional<Error> error) {
    // finish may run on whichever thread answers the request; the work hops to the camera queue
    // from here.
    auto& queue = *output->queue_;
    queue.async([output = std::move(output), delegate = std::move(delegate),
                 frame = std::move(frame), error = std::move(error)]() mutable {
        CapturePhoto photo;
        if (frame) {
            auto image = frame->image();
            frame.reset();
            // Both failures, getting the image and encoding it, end in the same EIO error.
            if (auto jpeg = image ? image->jpegData(kJpegQuality) : image.error()) {
                photo = CapturePhoto(std::move(*jpeg));
            } else {
                error = Error{EIO, "No photo: the frame could not be encoded as JPEG."};
            }
        }
        delegate->didFinishProcessingPhoto(*output, photo, error);
        // The delegate is usually a screen: its last reference goes on the main thread.
        DispatchQueue::main().async(
            [output = std::move(output), delegate = std::move(delegate)] {});
    });
}

}  // namespace platform
