#pragma once
// An animation as a run of whole frames, each already composited over the ones before it and
// shown for its own delay. A player only has to put each frame up in turn and loop.

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/core/Result.h"
#include "platform/media/Image.h"

namespace platform {

struct AnimatedImageFrame {
    Image image;
    double delay;  // seconds
};

class AnimatedImage {
public:
    // Fails with EINVAL for no frames: an animation always has one to show.
    static Result<AnimatedImage> make(std::vector<AnimatedImageFrame> frames) {
        if (frames.empty()) return Error{EINVAL, "An animated image needs at least one frame."};
        return AnimatedImage(std::move(frames));
    }

    const std::vector<AnimatedImageFrame>& frames() const { return frames_; }
    int width() const { return frames_.front().image.width(); }
    int height() const { return frames_.front().image.height(); }
    // One pass through all frames, in seconds.
    double duration() const {
        double total = 0;
        for (const auto& frame : frames_) total += frame.delay;
        return total;
    }

private:
    explicit AnimatedImage(std::vector<AnimatedImageFrame> frames) : frames_(std::move(frames)) {}

    std::vector<AnimatedImageFrame> frames_;
};

}  // namespace platform
