#pragma once
// An inserted layer that shows a capture session's live picture. It carries the camera's
// preview (platform/media), whose newest frame a port draws inside the layer's frame with the
// preview's video gravity, and whose frame-changed handler the port sets; the model only
// places the layer among the others.

#include <memory>

#include "platform/media/CaptureVideoPreviewLayer.h"
#include "platform/ui/Layer.h"

namespace platform::ui {

class VideoPreviewLayer final : public Layer {
public:
    explicit VideoPreviewLayer(std::shared_ptr<CaptureVideoPreviewLayer> preview)
        : preview_(std::move(preview)) {}

    const std::shared_ptr<CaptureVideoPreviewLayer>& preview() const { return preview_; }

private:
    std::shared_ptr<CaptureVideoPreviewLayer> preview_;
};

}  // namespace platform::ui
