/*
 * Builds GDK textures from the platform's images and video frames, and a small GObject paintable
 * that shows the texture it was last given. The paintable passes drawing, intrinsic size and
 * current image on to that texture, and reports zero size and draws nothing while it has none.
 * framePaintableSetTexture swaps the texture and tells GTK only what changed. Contents are
 * invalidated on every change and size only when the width or height differs, so a GtkPicture fed
 * equal-sized frames repaints without a new layout.
 */
#include "platform/gtk/Textures.h"

#include "platform/media/Image.h"
#include "platform/media/VideoFrame.h"

namespace {

// parent comes first so a pointer to the struct can be cast to and from GObject; texture holds one
// reference or is null.
struct BwFramePaintable {
    GObject parent;
    GdkTexture* texture;
};

struct BwFramePaintableClass {
    GObjectClass parent;
};

// The paintable's texture as a paintable, or null while none is set.
GdkPaintable* shown(GdkPaintable* paintable) {
    GdkTexture* texture = reinterpret_cast<BwFramePaintable*>(paintable)->texture;
    return texture ? GDK_PAINTABLE(texture) : nullptr;
}

void bw_frame_paintable_snapshot(GdkPaintable* paintable, GdkSnapshot* snapshot, double width,
                                 double height) {
    if (GdkPaintable* texture = shown(paintable))
        gdk_paintable_snapshot(texture, snapshot, width, height);
}

int bw_frame_paintable_width(GdkPaintable* paintable) {
    GdkPaintable* texture = shown(paintable);
    return texture ? gdk_paintable_get_intrinsic_width(texture) : 0;
}

int bw_frame_paintable_height(GdkPaintable* paintable) {
    GdkPaintable* texture = shown(paintable);
    return texture ? gdk_paintable_get_intrinsic_height(texture) : 0;
}

GdkPaintable* bw_frame_paintable_current_image(GdkPaintable* paintable) {
    GdkPaintable* texture = shown(paintable);
    // get_current_image returns a new reference: the texture's, or an empty 0x0 paintable when
    // there is no texture.
    return texture ? GDK_PAINTABLE(g_object_ref(texture)) : gdk_paintable_new_empty(0, 0);
}

void bw_frame_paintable_init_interface(GdkPaintableInterface* iface) {
    iface->snapshot = bw_frame_paintable_snapshot;
    iface->get_intrinsic_width = bw_frame_paintable_width;
    iface->get_intrinsic_height = bw_frame_paintable_height;
    iface->get_current_image = bw_frame_paintable_current_image;
}

GType bw_frame_paintable_get_type();
// Registers the type as a GObject implementing GdkPaintable, with the interface filled by
// bw_frame_paintable_init_interface.
G_DEFINE_TYPE_WITH_CODE(BwFramePaintable, bw_frame_paintable, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE,
                                              bw_frame_paintable_init_interface))

void bw_frame_paintable_dispose(GObject* object) {
    // g_clear_object drops the reference and nulls the field, so a repeated dispose does nothing.
    g_clear_object(&reinterpret_cast<BwFramePaintable*>(object)->texture);
    G_OBJECT_CLASS(bw_frame_paintable_parent_class)->dispose(object);
}

void bw_frame_paintable_class_init(BwFramePaintableClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = bw_frame_paintable_dispose;
}

void bw_frame_paintable_init(BwFramePaintable* self) { self->texture = nullptr; }

}  // namespace

namespace platform::gtk {

GdkTexture* textureFromImage(const Image& image) {
    auto pixels = image.pixels();
    // g_bytes_new copies the pixels, so the texture no longer depends on the Image.
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    // Only RGBA images are read as 4-byte pixels; every other format is read as 3-byte RGB.
    // bytesPerRow lets rows carry padding.
    GdkTexture* texture = gdk_memory_texture_new(
        image.width(), image.height(),
        image.format() == Image::PixelFormat::rgba ? GDK_MEMORY_R8G8B8A8 : GDK_MEMORY_R8G8B8, bytes,
        image.bytesPerRow());
    // The texture holds its own reference to the bytes; this drops the local one.
    g_bytes_unref(bytes);
    return texture;
}

GdkTexture* textureFromVideoFrame(std::shared_ptr<const VideoFrame> frame) {
    // The size ends at the last row's pixels, not at a full stride. For example, 100 rows with a
    // stride of 400 and rows of 300 bytes give 99 * 400 + 300 = 39900 bytes.
    const std::size_t size =
        frame->bytesPerRow() * static_cast<std::size_t>(frame->height() - 1) + frame->row(0).size();
    // A heap copy of the shared_ptr travels with the bytes; the free function deletes it when GDK
    // drops the bytes, which releases the frame.
    auto* keep = new std::shared_ptr<const VideoFrame>(frame);
    GBytes* bytes = g_bytes_new_with_free_func(
        frame->data(), size,
        [](gpointer data) { delete static_cast<std::shared_ptr<const VideoFrame>*>(data); }, keep);
    GdkTexture* texture = gdk_memory_texture_new(frame->width(), frame->height(), GDK_MEMORY_R8G8B8,
                                                 bytes, frame->bytesPerRow());
    g_bytes_unref(bytes);
    return texture;
}

GdkPaintable* framePaintableNew() {
    return GDK_PAINTABLE(g_object_new(bw_frame_paintable_get_type(), nullptr));
}

void framePaintableSetTexture(GdkPaintable* paintable, GdkTexture* texture) {
    auto* self = reinterpret_cast<BwFramePaintable*>(paintable);
    // Setting the same texture again does nothing, not even a repaint.
    if (self->texture == texture) return;
    // The old size is read before the swap so it can be compared afterwards.
    int width = bw_frame_paintable_width(paintable);
    int height = bw_frame_paintable_height(paintable);
    // The paintable takes a reference of its own; the caller keeps its own reference.
    if (texture) g_object_ref(texture);
    g_clear_object(&self->texture);
    self->texture = texture;
    if (width != bw_frame_paintable_width(paintable) ||
        height != bw_frame_paintable_height(paintable)) {
        // A 640x480 frame followed by another 640x480 frame skips this; a change to 1280x720, or
        // to null (0x0), makes the picture lay out again.
        gdk_paintable_invalidate_size(paintable);
    }
    gdk_paintable_invalidate_contents(paintable);
}

}  // namespace platform::gtk
