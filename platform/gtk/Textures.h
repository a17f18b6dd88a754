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

// A paintable (the caller owns the reference) that shows the last texture it was given. A
// GtkPicture that shows it only repaints for a new frame of the same size; setting a new
// paintable on the picture for each frame would lay out the whole window at the frame rate.
GdkPaintable* framePaintableNew();
// Shows the texture (the paintable takes its own reference); null shows nothing.
void framePaintableSetTexture(GdkPaintable* paintable, GdkTexture* texture);

}  // namespace platform::gtk
