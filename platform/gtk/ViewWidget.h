#pragma once
// The widget that stands for a view of the screen model: it asks for exactly its frame's size
// and places each child at the frame the port gave it, so that the model's layout holds
// whatever the children would like. Its CSS node is "bwview".

#include <gtk/gtk.h>

namespace platform::gtk {

GtkWidget* viewWidgetNew();
bool isViewWidget(GtkWidget* widget);
// The size the widget asks for.
void viewWidgetSetSize(GtkWidget* widget, int width, int height);
// Where a child of a view widget lies, in its parent's coordinates; a child without a frame
// fills its parent.
void viewWidgetSetChildFrame(GtkWidget* child, int x, int y, int width, int height);
void viewWidgetClearChildFrame(GtkWidget* child);
// Called with every size the widget is given (the window's root, which follows the window).
using ViewWidgetAllocated = void (*)(GtkWidget* widget, int width, int height, void* data);
void viewWidgetSetAllocatedHandler(GtkWidget* widget, ViewWidgetAllocated handler, void* data);
// A widget that takes any size it is given (the window's root) asks only for a minimum.
void viewWidgetSetFlexible(GtkWidget* widget, bool flexible);

}  // namespace platform::gtk
