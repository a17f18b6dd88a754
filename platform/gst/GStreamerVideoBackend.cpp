/*
 * Serves cameras through GStreamerVideoSource: check and makeSource both build a full pipeline for
 * a description, and check also opens it once and then drops it.
 */
#include "platform/gst/GStreamerVideoBackend.h"

#include "platform/core/DispatchQueue.h"
#include "platform/gst/GStreamerVideoSource.h"

namespace platform {

std::shared_ptr<GStreamerVideoBackend> GStreamerVideoBackend::make() {
    return std::make_shared<GStreamerVideoBackend>();
}

void GStreamerVideoBackend::prepare() {
    // The outcome is dropped here; initializeGStreamer keeps it and returns it to later calls.
    DispatchQueue::global().async([] { (void)initializeGStreamer(); });
}

Result<void> GStreamerVideoBackend::check(const VideoSourceDescription& description) {
    auto source = GStreamerVideoSource::make(description);
    if (!source) return source.error();
    // The probed source is destroyed on return, which stops it and releases its pipeline.
    return source.value()->open();
}

Result<std::unique_ptr<VideoSource>> GStreamerVideoBackend::makeSource(
    const VideoSourceDescription& description) {
    auto source = GStreamerVideoSource::make(description);
    if (!source) return source.error();
    return std::unique_ptr<VideoSource>(std::move(source.value()));
}

}  // namespace platform
