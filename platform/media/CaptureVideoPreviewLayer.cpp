/*
 * Connects a preview layer to its session: make registers a frame consumer that hands each frame
 * to show, and the destructor removes that consumer by its token.
 */
#include "platform/media/CaptureVideoPreviewLayer.h"

namespace platform {

std::shared_ptr<CaptureVideoPreviewLayer> CaptureVideoPreviewLayer::make(
    std::shared_ptr<CaptureSession> session) {
    std::shared_ptr<CaptureVideoPreviewLayer> layer(
        new CaptureVideoPreviewLayer(std::move(session)));
    if (layer->session_) {
        // Only a weak pointer is captured, because the session keeps the consumer and the layer
        // keeps the session, so a strong one would keep both alive.
        layer->consumerToken_ = layer->session_->setFrameConsumer(
            [weak = std::weak_ptr<CaptureVideoPreviewLayer>(layer)](
                const std::shared_ptr<const VideoFrame>& frame) {
                if (auto strong = weak.lock()) strong->show(frame);
            });
    }
    return layer;
}

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session)
    : session_(std::move(session)) {}

CaptureVideoPreviewLayer::~CaptureVideoPreviewLayer() {
    if (session_) session_->removeFrameConsumer(consumerToken_);
}

CaptureConnection* CaptureVideoPreviewLayer::connection() {
    return session_ && !session_->inputs().empty() ? &connection_ : nullptr;
}

void CaptureVideoPreviewLayer::show(const std::shared_ptr<const VideoFrame>& frame) {
    frame_ = frame;
    if (!frameChanged_) return;
    // A copy is called, so the handler may replace itself while it runs.
    auto call = frameChanged_;
    call();
}

}  // namespace platform
