#pragma once
// Shows a still image, or an animated image that loops from the moment it was
// set. Which frame shows at a time is decided here, so that every port shows
// the same frame at the same moment of the run loop's clock.

#include <memory>

#include "platform/core/Export.h"
#include "platform/media/AnimatedImage.h"
#include "platform/media/Image.h"
#include "platform/ui/View.h"

namespace platform::ui {

class BW_EXPORT ImageView : public View {
public:
    // Frames with a shorter delay show this long, as browsers show GIFs.
    static constexpr double kMinimumFrameDelay = 0.02;
    static constexpr double kShortFrameDelay = 0.1;

    using View::View;

    std::shared_ptr<const Image> image() const { return image_; }
    // Shows a still image, replacing any animation; null shows nothing.
    void setImage(std::shared_ptr<const Image> image);
    std::shared_ptr<const AnimatedImage> animatedImage() const { return animated_; }
    // Starts an animation at the run loop's present time, replacing any image.
    void setAnimatedImage(std::shared_ptr<const AnimatedImage> image);

    // The frame that shows at a time of the main run loop's clock (its now()
    // for the present); null when there is no image.
    const Image* shownImageAt(double time) const;

    bool receivesTouches() const override { return false; }

private:
    std::shared_ptr<const Image> image_;
    std::shared_ptr<const AnimatedImage> animated_;
    double animationStart_ = 0;
};

}  // namespace platform::ui
