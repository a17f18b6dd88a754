#pragma once
// A camera's live frames from a GStreamer pipeline: the source for its kind (v4l2src, a JPEG
// file, or moving test bars from videotestsrc), then conversion to RGB with square pixels
// into an appsink; a still image's one converted frame repeats as a live picture. Frames come on
// the streaming thread; a thread of the source's own watches the bus, since no GLib main loop may
// be running. Elements are made one by one and their properties set as values, so a path never
// becomes pipeline syntax.

#include <gst/app/gstappsink.h>

#include <memory>
#include <thread>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/gst/GRefPtrGStreamer.h"
#include "platform/media/VideoSource.h"

namespace platform {

// Initialises GStreamer once for the process; later calls answer the first outcome.
Result<void> initializeGStreamer();

class BW_EXPORT GStreamerVideoSource final : public VideoSource {
public:
    // Makes and links every element, so a missing plugin fails here.
    static Result<std::unique_ptr<GStreamerVideoSource>> make(
        const VideoSourceDescription& description);
    ~GStreamerVideoSource() override;

    // Fails at once when the pipeline cannot start (a missing file or device: GStreamer
    // answers such a state change with a failure, and says why on the bus).
    Result<void> start(FrameHandler onFrame, FailureHandler onFailure) override;
    void stop() override;

    // Brings the pipeline to READY and back, which opens a V4L2 device and checks that it is
    // a camera; a file is only opened when streaming starts.
    Result<void> open();

private:
    GStreamerVideoSource() = default;
    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer self);
    void watchBus();
    // The error that the bus holds now, if any, else the fallback.
    Error pendingError(const char* fallback) const;

    GRefPtr<GstElement> pipeline_;
    GRefPtr<GstElement> sink_;
    GRefPtr<GstBus> bus_;
    FrameHandler onFrame_;
    FailureHandler onFailure_;
    std::thread busThread_;
};

}  // namespace platform
