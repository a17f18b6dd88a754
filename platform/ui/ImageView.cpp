/*
 * Keeps either a still image or an animation, never both, and derives the shown frame from the run
 * loop's time since the animation started, wrapped into one loop of the frames.
 */
#include "platform/ui/ImageView.h"

#include <cmath>

#include "platform/core/RunLoop.h"

namespace platform::ui {

void ImageView::setImage(std::shared_ptr<const Image> image) {
    // The same image again is skipped only while no animation shows; otherwise it still replaces
    // the animation.
    if (image_ == image && !animated_) return;
    image_ = std::move(image);
    animated_ = nullptr;
    notifyChanged(ViewChange::content);
}

void ImageView::setAnimatedImage(std::shared_ptr<const AnimatedImage> image) {
    image_ = nullptr;
    animated_ = std::move(image);
    animationStart_ = RunLoop::main().now();
    notifyChanged(ViewChange::content);
}

const Image* ImageView::shownImageAt(double time) const {
    if (image_) return image_.get();
    if (!animated_) return nullptr;
    const auto& frames = animated_->frames();
    auto delay = [](const AnimatedImageFrame& frame) {
        return frame.delay < kMinimumFrameDelay ? kShortFrameDelay : frame.delay;
    };
    double cycle = 0;
    for (const auto& frame : frames) cycle += delay(frame);
    // Delays 0.01 and 0.5 count as 0.1 and 0.5, a cycle of 0.6; at 0.65 s after the start, into is
    // 0.05, so the first frame shows.
    double into = std::fmod(std::max(0.0, time - animationStart_), cycle);
    for (const auto& frame : frames) {
        if (into < delay(frame)) return &frame.image;
        into -= delay(frame);
    }
    return &frames.back().image;
}

}  // namespace platform::ui
