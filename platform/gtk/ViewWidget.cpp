/*
 * A GTK widget type whose size request comes from a stored width and height rather than from its
 * content, and which places each visible child at a frame kept as object data on that child.
 * Setting the size or the flexible flag changes what measure reports and queues a resize. Setting
 * or clearing a child frame queues a new allocation of the child's parent. Each allocation places
 * the children first and then calls the optional allocated handler with the widget's new size.
 */
#include "platform/gtk/ViewWidget.h"

#include <algorithm>

namespace {

// GtkWidget must stay the first field so that a GtkWidget pointer to this type can be
// reinterpret_cast to BwViewWidget; width and height are kept at zero or more by
// viewWidgetSetSize.
struct BwViewWidget {
    GtkWidget parent;
    int width;
    int height;
    // When set, measure reports a minimum of 1, so the widget can be given less than its stored
    // size.
    bool flexible;
    platform::gtk::ViewWidgetAllocated allocated;
    void* allocatedData;
};

struct BwViewWidgetClass {
    GtkWidgetClass parent;
};

// A child's rectangle in its parent's coordinates; viewWidgetSetChildFrame stores width and height
// at zero or more.
struct ChildFrame {
    int x, y, width, height;
};

// The function-local static creates the key once, so every call returns the same quark.
GQuark childFrameQuark() {
    static GQuark quark = g_quark_from_static_string("bw-child-frame");
    return quark;
}

GType bw_view_widget_get_type();
G_DEFINE_TYPE(BwViewWidget, bw_view_widget, GTK_TYPE_WIDGET)

void bw_view_widget_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum,
                            int* natural, int* minimumBaseline, int* naturalBaseline) {
    auto* self = reinterpret_cast<BwViewWidget*>(widget);
    // The for-size argument is ignored. For a stored 300 by 200, a horizontal measure reports
    // minimum 300 and natural 300 when fixed, and minimum 1 and natural 300 when flexible; a
    // baseline of -1 means none.
    int size = orientation == GTK_ORIENTATION_HORIZONTAL ? self->width : self->height;
    *minimum = self->flexible ? 1 : size;
    *natural = size;
    *minimumBaseline = *naturalBaseline = -1;
}

void bw_view_widget_size_allocate(GtkWidget* widget, int width, int height, int) {
    auto* self = reinterpret_cast<BwViewWidget*>(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (!gtk_widget_get_visible(child)) continue;
        auto* frame =
            static_cast<ChildFrame*>(g_object_get_qdata(G_OBJECT(child), childFrameQuark()));
        // A child without a frame gets the whole widget, from 0,0.
        GtkAllocation allocation =
            frame ? GtkAllocation{frame->x, frame->y, frame->width, frame->height}
                  : GtkAllocation{0, 0, width, height};
        // GTK wants every child measured before it is placed; the frame decides its size.
        int minimumWidth = 0, minimumHeight = 0;
        gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minimumWidth, nullptr, nullptr,
                           nullptr);
        gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, allocation.width, &minimumHeight,
                           nullptr, nullptr, nullptr);
        // The measured minimums are not used; the frame alone sets the allocation.
        gtk_widget_size_allocate(child, &allocation, -1);
    }
    // The handler runs only after every visible child has been allocated.
    if (self->allocated) self->allocated(widget, width, height, self->allocatedData);
}

void bw_view_widget_dispose(GObject* object) {
    GtkWidget* widget = GTK_WIDGET(object);
    while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
    G_OBJECT_CLASS(bw_view_widget_parent_class)->dispose(object);
}

void bw_view_widget_class_init(BwViewWidgetClass* klass) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->measure = bw_view_widget_measure;
    widgetClass->size_allocate = bw_view_widget_size_allocate;
    G_OBJECT_CLASS(klass)->dispose = bw_view_widget_dispose;
    gtk_widget_class_set_css_name(widgetClass, "bwview");
}

// A new widget asks for 0 by 0, is not flexible and has no handler.
void bw_view_widget_init(BwViewWidget* self) {
    self->width = 0;
    self->height = 0;
    self->flexible = false;
    self->allocated = nullptr;
    self->allocatedData = nullptr;
}

// Returns null for any widget of another type, so the public setters below ignore such widgets.
BwViewWidget* cast(GtkWidget* widget) {
    return G_TYPE_CHECK_INSTANCE_TYPE(widget, bw_view_widget_get_type())
               ? reinterpret_cast<BwViewWidget*>(widget)
               : nullptr;
}

}  // namespace

namespace platform::gtk {

GtkWidget* viewWidgetNew() { return GTK_WIDGET(g_object_new(bw_view_widget_get_type(), nullptr)); }

bool isViewWidget(GtkWidget* widget) { return cast(widget) != nullptr; }

void viewWidgetSetSize(GtkWidget* widget, int width, int height) {
    auto* self = cast(widget);
    if (!self) return;
    width = std::max(0, width);
    height = std::max(0, height);
    // Negative sizes become 0; for example, (-5, 40) is stored as 0 by 40. An unchanged size
    // queues no resize.
    if (self->width == width && self->height == height) return;
    self->width = width;
    self->height = height;
    gtk_widget_queue_resize(widget);
}

// Works on any widget, not only view widgets. An unchanged frame returns without queuing anything.
void viewWidgetSetChildFrame(GtkWidget* child, int x, int y, int width, int height) {
    auto* old = static_cast<ChildFrame*>(g_object_get_qdata(G_OBJECT(child), childFrameQuark()));
    width = std::max(0, width);
    height = std::max(0, height);
    if (old && old->x == x && old->y == y && old->width == width && old->height == height) return;
    auto* frame = g_new(ChildFrame, 1);
    *frame = {x, y, width, height};
    // Replacing the data frees the earlier frame through g_free, so each child holds one frame.
    g_object_set_qdata_full(G_OBJECT(child), childFrameQuark(), frame, g_free);
    // Only the parent's allocation is redone, because its size request never depends on child
    // frames.
    if (GtkWidget* parent = gtk_widget_get_parent(child)) gtk_widget_queue_allocate(parent);
}

void viewWidgetClearChildFrame(GtkWidget* child) {
    // Setting null drops the frame, and g_free releases it, so at the next allocation the child
    // fills its parent.
    g_object_set_qdata(G_OBJECT(child), childFrameQuark(), nullptr);
    if (GtkWidget* parent = gtk_widget_get_parent(child)) gtk_widget_queue_allocate(parent);
}

// Replaces any earlier handler; a null handler stops the calls.
void viewWidgetSetAllocatedHandler(GtkWidget* widget, ViewWidgetAllocated handler, void* data) {
    if (auto* self = cast(widget)) {
        self->allocated = handler;
        self->allocatedData = data;
    }
}

void viewWidgetSetFlexible(GtkWidget* widget, bool flexible) {
    if (auto* self = cast(widget)) {
        self->flexible = flexible;
        // The resize is queued even when the flag is unchanged.
        gtk_widget_queue_resize(widget);
    }
}

}  // namespace platform::gtk
