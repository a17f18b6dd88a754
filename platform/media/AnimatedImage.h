#pragma once
// An animation as a run of whole frames, each already composited over the ones before it and
// shown for its own delay. A player only has to put each frame up in turn and loop.

#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/media/Image.h"

namespace platform {

struct AnimatedImageFrame {
    Image image;
    double delay;  // seconds
};

class AnimatedImage {
public:
    // Throws std::invalid_argument for no frames: an animation always has one to show.
    explicit AnimatedImage(std::vector<AnimatedImageFrame> frames) : m_frames(std::move(frames)) {
        if (m_frames.empty())
            throw std::invalid_argument("an animated image needs at least one frame");
    }

    const std::vector<AnimatedImageFrame>& frames() const { return m_frames; }
    int width() const { return m_frames.front().image.width(); }
    int height() const { return m_frames.front().image.height(); }
    // One pass through all frames, in seconds.
    double duration() const {
        double total = 0;
        for (const auto& frame : m_frames) total += frame.delay;
        return total;
    }

private:
    std::vector<AnimatedImageFrame> m_frames;
};

}  // namespace platform
