#pragma once
// An ImageView: a GtkPicture of a paintable that shows one GdkTexture at a time. Textures are
// made once per picture and go when the picture no longer shows; an animation's frames are
// swapped by a run-loop timer.

#include <map>
#include <memory>

#include "platform/gtk/ViewPeer.h"

namespace platform {
class Image;
class Timer;
}  // namespace platform

namespace platform::gtk {

class ImageViewPeer final : public ViewPeer {
public:
    ImageViewPeer(ui::View& view, StyleSheet& styles);
    ~ImageViewPeer() override;

private:
    void update(ui::View& view) override;
    void show(const Image* frame);

    std::shared_ptr<Timer> animationTimer_;
    const Image* shownFrame_ = nullptr;
    std::map<const Image*, GRefPtr<GdkTexture>> textures_;
};

}  // namespace platform::gtk
