#include "platform/gtk/Textures.h"

#include "platform/media/Image.h"
#include "platform/media/VideoFrame.h"

namespace platform::gtk {

GdkTexture* textureFromImage(const Image& image) {
    auto pixels = image.pixels();
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GdkTexture* texture = gdk_memory_texture_new(
        image.width(), image.height(),
        image.format() == Image::PixelFormat::rgba ? GDK_MEMORY_R8G8B8A8 : GDK_MEMORY_R8G8B8, bytes,
        image.bytesPerRow());
    g_bytes_unref(bytes);
    return texture;
}

GdkTexture* textureFromVideoFrame(std::shared_ptr<const VideoFrame> frame) {
    const std::size_t size =
        frame->bytesPerRow() * static_cast<std::size_t>(frame->height() - 1) + frame->row(0).size();
    auto* keep = new std::shared_ptr<const VideoFrame>(frame);
    GBytes* bytes = g_bytes_new_with_free_func(
        frame->data(), size,
        [](gpointer data) { delete static_cast<std::shared_ptr<const VideoFrame>*>(data); }, keep);
    GdkTexture* texture = gdk_memory_texture_new(frame->width(), frame->height(), GDK_MEMORY_R8G8B8,
                                                 bytes, frame->bytesPerRow());
    g_bytes_unref(bytes);
    return texture;
}

}  // namespace platform::gtk
