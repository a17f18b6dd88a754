#pragma once
// Pictures of the platform layer as GDK textures, for GtkPicture.

#include <gdk/gdk.h>

#include <memory>

namespace platform {
class Image;
class VideoFrame;
}  // namespace platform

namespace platform::gtk {

// A new texture (the caller owns the reference) with a copy of the image's bitmap as stored.
GdkTexture* textureFromImage(const Image& image);
// A new texture over the frame's pixels, which it keeps alive without copying.
GdkTexture* textureFromVideoFrame(std::shared_ptr<const VideoFrame> frame);

}  // namespace platform::gtk
