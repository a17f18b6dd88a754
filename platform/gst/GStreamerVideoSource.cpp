/*
 * Builds one linear GStreamer pipeline per camera description, from the source element through RGB
 * conversion to an appsink. start plays it and sets two paths running: the appsink's callback maps
 * each sample and hands it to onFrame_ on the streaming thread, while watchBus waits on a thread
 * of its own for an error, the end of the stream or the stop message. Both read the handlers that
 * start set. stop must end the bus thread before the pipeline goes to NULL, and clears the
 * handlers last.
 */
#include "platform/gst/GStreamerVideoSource.h"

#include <gst/video/video.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace {

// The message that tells the bus thread to end.
constexpr const char* kStopMessage = "breathward-stop";

// The size of the generated test picture.
constexpr int kTestPatternWidth = 1280;
// With kTestPatternWidth, the size set on the test pattern's first capsfilter.
constexpr int kTestPatternHeight = 720;

// A factory that is not installed makes nothing and fails with ENOENT, naming the factory.
Result<GRefPtr<GstElement>> makeElement(const char* factory) {
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element) {
        return Error{ENOENT,
                     std::string("The GStreamer element \"") + factory + "\" is not installed."};
    }
    // A new element's reference is floating; sink it, so that ours is a plain reference and
    // the bin takes one of its own.
    return adoptGRef(GST_ELEMENT(gst_object_ref_sink(element)));
}

// Turns a bus message into an Error: "source-name: message (last debug line)". A message that is
// not an error keeps code 0 and reads "unknown error".
Error describe(GstMessage* message) {
    GUniquePtr<GError> error;
    GUniquePtr<gchar> debug;
    {
        // Parsed only from an error message; otherwise it stays null, and so does debug.
        gchar* debugText = nullptr;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            gst_message_parse_error(message, GErrorOut(error), &debugText);
        }
        debug.reset(debugText);
    }
    // A message with no source name is reported as coming from "camera".
    std::string text = GST_MESSAGE_SRC_NAME(message) ? GST_MESSAGE_SRC_NAME(message) : "camera";
    text += ": ";
    text += error && error->message ? error->message : "unknown error";
    // The debug text's last line names the file or the system error; the lines before it
    // are GStreamer's own source positions.
    if (debug) {
        std::string detail(debug.get());
        // A debug text with no newline adds nothing; one that ends in a newline adds nothing
        // either, as its last line is empty.
        if (auto newline = detail.rfind('\n'); newline != std::string::npos) {
            detail = detail.substr(newline + 1);
            if (!detail.empty()) text += " (" + detail + ")";
        }
    }
    // The GError's code, or 0 when the message held none.
    return Error{error ? error->code : 0, text};
}

// A mapped RGB frame; unmapping releases the buffer.
struct MappedFrame {
    // The VideoFrame's pixel pointer points into this mapping, so the mapping is handed over to
    // the VideoFrame together with it.
    GstVideoFrame frame;
    ~MappedFrame() { gst_video_frame_unmap(&frame); }
};

}  // namespace

// call_once makes a concurrent caller wait for the first initialisation, and each call answers
// from the same stored failure.
Result<void> initializeGStreamer() {
    static std::once_flag once;
    // Never destroyed: a thread of the pool may still be starting GStreamer at exit.
    static auto* failure = new std::optional<Error>();
    std::call_once(once, [] {
        GUniquePtr<GError> error;
        if (!gst_init_check(nullptr, nullptr, GErrorOut(error))) {
            *failure = Error{error ? error->code : 0,
                             std::string("GStreamer cannot start: ") +
                                 (error && error->message ? error->message : "unknown error")};
        }
    });
    // A failure is copied out, so every caller gets its own Error.
    if (*failure) return **failure;
    return {};
}

Result<std::unique_ptr<GStreamerVideoSource>> GStreamerVideoSource::make(
    const VideoSourceDescription& description) {
    if (auto initialized = initializeGStreamer(); !initialized) return initialized.error();

    // Factory names in pipeline order; each one is linked to the next.
    std::vector<const char*> chain;
    switch (description.kind) {
        case VideoSourceKind::none:
            // Fails before any element is made.
            return Error{ENODEV, "No camera is configured."};
        case VideoSourceKind::v4l2Device:
            chain = {"v4l2src"};
            break;
        case VideoSourceKind::stillImage:
            chain = {"filesrc", "jpegdec"};
            break;
        case VideoSourceKind::testPattern:
            // This capsfilter is elements[1], which later fixes the pattern's size and rate.
            chain = {"videotestsrc", "capsfilter"};
            break;
    }
    // The common tail: convert, scale, then the filter that fixes RGB with square pixels.
    for (const char* tail : {"videoconvert", "videoscale", "capsfilter"}) chain.push_back(tail);
    // Index of that last capsfilter, taken before imagefreeze and appsink are added: 3 for a V4L2
    // device (v4l2src, videoconvert, videoscale, capsfilter), 4 for a still image.
    const std::size_t rgbFilter = chain.size() - 1;
    // A still image is decoded and converted once; its one frame then repeats as it is.
    if (description.kind == VideoSourceKind::stillImage) chain.push_back("imagefreeze");
    chain.push_back("appsink");

    // When one factory is missing the whole make fails, and the elements made so far are released
    // with the vector.
    std::vector<GRefPtr<GstElement>> elements;
    for (const char* factory : chain) {
        auto element = makeElement(factory);
        if (!element) return element.error();
        elements.push_back(std::move(element.value()));
    }

    // The first element is the source for every kind; none has already returned.
    GstElement* source = elements.front().get();
    switch (description.kind) {
        case VideoSourceKind::v4l2Device:
            g_object_set(source, "device", description.location.c_str(), nullptr);
            break;
        case VideoSourceKind::stillImage:
            g_object_set(source, "location", description.location.c_str(), nullptr);
            break;
        case VideoSourceKind::testPattern: {
            // Moving bars: a live picture whose every frame is new, as a camera's is.
            g_object_set(source, "is-live", TRUE, "horizontal-speed", 4, nullptr);
            auto size = adoptGRef(gst_caps_new_simple(
                "video/x-raw", "width", G_TYPE_INT, kTestPatternWidth, "height", G_TYPE_INT,
                kTestPatternHeight, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr));
            // Only for the test pattern is elements[1] a capsfilter.
            g_object_set(elements[1].get(), "caps", size.get(), nullptr);
            break;
        }
        case VideoSourceKind::none:
            break;
    }
    // RGB with square pixels: videoscale letterboxes rather than stretches a picture whose
    // pixels are not square.
    auto rgb =
        adoptGRef(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB",
                                      "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    g_object_set(elements[rgbFilter].get(), "caps", rgb.get(), nullptr);
    // Only the newest frame matters; the sink keeps no sample of its own, and it paces a
    // non-live source at its frame rate.
    GstElement* sink = elements.back().get();
    // One buffer with drop keeps only the newest frame; signals are off because frames arrive
    // through callbacks that start sets.
    g_object_set(sink, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, "enable-last-sample", FALSE,
                 "emit-signals", FALSE, nullptr);

    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<GStreamerVideoSource> made(new GStreamerVideoSource());
    // The new pipeline's reference is floating; it is sunk here so pipeline_ holds a plain
    // reference.
    made->pipeline_ = adoptGRef(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    for (auto& element : elements) {
        // The bin takes its own reference to each element, so they outlive the local vector.
        if (!gst_bin_add(GST_BIN(made->pipeline_.get()), element.get()))
            return Error{EINVAL, "The camera pipeline cannot be built."};
    }
    // Links each element to the next, in chain order; the error names both factories.
    for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
        if (!gst_element_link(elements[i].get(), elements[i + 1].get())) {
            return Error{EINVAL, std::string("The camera pipeline cannot link ") + chain[i] +
                                     " to " + chain[i + 1] + "."};
        }
    }
    // The appsink is kept apart from the others so start and stop can set its callbacks.
    made->sink_ = elements.back();
    // gst_element_get_bus returns a new reference, which is adopted here.
    made->bus_ = adoptGRef(gst_element_get_bus(made->pipeline_.get()));
    return made;
}

GStreamerVideoSource::~GStreamerVideoSource() { stop(); }

// Takes an error from the bus without waiting, so it only finds one already posted.
Error GStreamerVideoSource::pendingError(const char* fallback) const {
    if (auto message = adoptGRef(gst_bus_pop_filtered(bus_.get(), GST_MESSAGE_ERROR)))
        return describe(message.get());
    return Error{EIO, fallback};
}

Result<void> GStreamerVideoSource::open() {
    // While the source runs, its device is open already and nothing is probed.
    if (busThread_.joinable()) return {};
    const auto change = gst_element_set_state(pipeline_.get(), GST_STATE_READY);
    Result<void> result;
    if (change == GST_STATE_CHANGE_FAILURE) result = pendingError("The camera cannot be opened.");
    // Back to NULL whether or not READY was reached, so the probe leaves no device open.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    return result;
}

Result<void> GStreamerVideoSource::start(FrameHandler onFrame, FailureHandler onFailure) {
    if (busThread_.joinable()) return {};
    // The handlers are stored before the callbacks are set and the pipeline plays, since frames
    // can arrive as soon as it is PLAYING.
    onFrame_ = std::move(onFrame);
    onFailure_ = std::move(onFailure);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &GStreamerVideoSource::onNewSample;
    // this is the user data that onNewSample receives as data.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_.get()), &callbacks, this, nullptr);

    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        Error error = pendingError("The camera cannot start.");
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        onFrame_ = nullptr;
        onFailure_ = nullptr;
        return error;
    }
    // Started only after PLAYING succeeded, so a joinable bus thread marks a running source.
    busThread_ = std::thread([this] { watchBus(); });
    return {};
}

void GStreamerVideoSource::stop() {
    if (busThread_.joinable()) {
        // Posted while the pipeline still runs: in NULL its bus drops every message.
        gst_bus_post(bus_.get(),
                     gst_message_new_application(nullptr, gst_structure_new_empty(kStopMessage)));
        // The bus thread returns at this message, or earlier after an error or the end of the
        // stream; it stays joinable until it is joined here.
        busThread_.join();
    }
    // After a failed make the half-built source is destroyed with pipeline_ set but sink_ still
    // unset.
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    // No streaming thread is left to call them; the sink forgets this source too.
    if (sink_) {
        GstAppSinkCallbacks none{};
        gst_app_sink_set_callbacks(GST_APP_SINK(sink_.get()), &none, nullptr, nullptr);
    }
    onFrame_ = nullptr;
    onFailure_ = nullptr;
}

// Blocks with no timeout; only the three kinds in kWatched wake it.
void GStreamerVideoSource::watchBus() {
    constexpr auto kWatched =
        static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_APPLICATION);
    for (;;) {
        auto message =
            adoptGRef(gst_bus_timed_pop_filtered(bus_.get(), GST_CLOCK_TIME_NONE, kWatched));
        if (!message) return;
        switch (GST_MESSAGE_TYPE(message.get())) {
            case GST_MESSAGE_APPLICATION:
                // Other application messages are skipped, and the wait goes on.
                if (gst_message_has_name(message.get(), kStopMessage)) return;
                break;
            case GST_MESSAGE_ERROR:
                // Runs on the bus thread; after an error or the end of the stream it reports once
                // and returns.
                if (onFailure_) onFailure_(describe(message.get()));
                return;
            case GST_MESSAGE_EOS:
                if (onFailure_) onFailure_(Error{EIO, "The camera stream ended."});
                return;
            default:
                break;
        }
    }
}

// Runs on the streaming thread for every sample the appsink receives.
GstFlowReturn GStreamerVideoSource::onNewSample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<GStreamerVideoSource*>(data);
    auto sample = adoptGRef(gst_app_sink_pull_sample(sink));
    // No sample to pull is reported upstream as the end of the stream.
    if (!sample) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstCaps* caps = gst_sample_get_caps(sample.get());
    GstVideoInfo info;
    // A sample whose caps do not describe RGB is skipped, and streaming continues.
    if (!buffer || !caps || !gst_video_info_from_caps(&info, caps) ||
        GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_RGB) {
        return GST_FLOW_OK;
    }
    GstVideoFrame mapping;
    if (!gst_video_frame_map(&mapping, &info, buffer, GST_MAP_READ)) return GST_FLOW_OK;
    // The mapping moves into MappedFrame, which unmaps it when its last holder lets go.
    auto mapped = std::make_shared<MappedFrame>(mapping);
    const auto& frame = mapped->frame;
    // RGB has a single plane; its stride can exceed width times three, since GStreamer pads RGB
    // rows to a multiple of four bytes (a width of 1278 gives 3834 bytes, a stride of 3836).
    auto videoFrame = std::make_shared<const VideoFrame>(
        GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
        static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)),
        static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), std::move(mapped));
    // The handler is called on the streaming thread, not the main thread.
    if (self->onFrame_) self->onFrame_(std::move(videoFrame));
    return GST_FLOW_OK;
}

}  // namespace platform
