/*
 * Shows an ImageView's still picture or current animation frame through a paintable inside a
 * GtkPicture. update trims the texture cache to the images the view still holds, shows the frame
 * due now, and restarts a repeating run-loop timer when the animation has more than one frame. The
 * timer and update both go through show, which shares shownFrame_ and textures_ with them, so a
 * frame already on screen is not set again. The destructor invalidates the timer so that no tick
 * reaches a peer that is gone.
 */
#include "platform/gtk/ImageViewPeer.h"

#include "platform/core/RunLoop.h"
#include "platform/gtk/Textures.h"
#include "platform/ui/ImageView.h"

namespace platform::gtk {

using namespace platform::ui;

ImageViewPeer::ImageViewPeer(View& view, StyleSheet& styles) : ViewPeer(view, styles) {
    auto frames = adoptGRef(framePaintableNew());
    GtkWidget* picture = gtk_picture_new_for_paintable(frames.get());
    // Can-shrink lets the picture take the frame the model gives it rather than its texture's
    // natural size; contain keeps the aspect ratio.
    gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
    gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_CONTAIN);
    setContent(picture);
}

ImageViewPeer::~ImageViewPeer() {
    if (animationTimer_) animationTimer_->invalidate();
}

void ImageViewPeer::show(const Image* frame) {
    // Returning early keeps a timer tick that lands on the same frame from setting the paintable
    // again.
    if (frame == shownFrame_) return;
    shownFrame_ = frame;
    GdkPaintable* shown = gtk_picture_get_paintable(GTK_PICTURE(content()));
    if (!frame) {
        framePaintableSetTexture(shown, nullptr);
        return;
    }
    // operator[] adds an empty entry the first time a frame is seen, so each picture is turned
    // into a texture once and reused on later ticks.
    auto& texture = textures_[frame];
    if (!texture) texture = adoptGRef(textureFromImage(*frame));
    framePaintableSetTexture(shown, texture.get());
}

void ImageViewPeer::update(View& view) {
    auto& imageView = static_cast<ImageView&>(view);
    // Textures of pictures that no longer show go.
    for (auto it = textures_.begin(); it != textures_.end();) {
        bool kept = false;
        if (auto animated = imageView.animatedImage()) {
            for (const auto& frame : animated->frames()) kept |= &frame.image == it->first;
        }
        kept |= imageView.image().get() == it->first;
        if (kept) {
            ++it;
        } else {
            // Forgetting the shown frame along with its texture makes the next show set the
            // paintable again, even if a new Image has the same address.
            if (shownFrame_ == it->first) shownFrame_ = nullptr;
            it = textures_.erase(it);
        }
    }
    show(imageView.shownImageAt(RunLoop::main().now()));
    // Each update drops the old timer first, so at most one animation timer runs for a peer.
    if (animationTimer_) animationTimer_->invalidate();
    animationTimer_.reset();
    // A single-frame animation needs no ticks; the frame shown above stays.
    if (imageView.animatedImage() && imageView.animatedImage()->frames().size() > 1) {
        std::weak_ptr<bool> alive = aliveToken();
        animationTimer_ = Timer::scheduled(
            ImageView::kMinimumFrameDelay, true,
            [alive, this](Timer&) {
                // The lambda holds this as a raw pointer; once the weak alive token has expired, a
                // tick returns before touching the peer.
                if (!alive.lock()) return;
                if (auto owner = viewAs<ImageView>()) {
                    show(owner->shownImageAt(RunLoop::main().now()));
                }
            },
            kCommonRunLoopModes, RunLoop::main());
    }
}

}  // namespace platform::gtk
