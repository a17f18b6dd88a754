#pragma once
// The camera backend on GStreamer: V4L2 devices, still images and the test pattern.

#include <memory>

#include "platform/core/Export.h"
#include "platform/media/VideoSource.h"

namespace platform {

class BW_EXPORT GStreamerVideoBackend final : public VideoSourceBackend {
public:
    static std::shared_ptr<GStreamerVideoBackend> make();

    // Starts GStreamer on a thread of the pool: its first start reads the plugin registry,
    // which the main thread would otherwise wait for when a camera is first probed.
    void prepare() override;

    Result<void> check(const VideoSourceDescription& description) override;
    Result<std::unique_ptr<VideoSource>> makeSource(
        const VideoSourceDescription& description) override;
};

}  // namespace platform
