/*
 * Shows a ScrollView as a GtkScrolledWindow whose child is a view widget that holds the subviews,
 * sized to the content plus the insets. updateScroll pushes the model's offset into the two
 * adjustments. A person's scrolling comes back through the adjustments' value-changed signals to
 * setContentOffset. scrolled sets syncing_ around that call so that adjustment changes it causes
 * do not call into the model again.
 */
#include "platform/gtk/ScrollViewPeer.h"

#include <algorithm>

#include "platform/gtk/ViewWidget.h"
#include "platform/ui/ScrollView.h"

namespace platform::gtk {

using namespace platform::ui;

ScrollViewPeer::ScrollViewPeer(View& view, StyleSheet& styles) : ViewPeer(view, styles) {
    GtkWidget* window = gtk_scrolled_window_new();
    setContent(window);
    // The child host has to exist before it can be made the scrolled window's child.
    setChildHost(viewWidgetNew());
    auto* scrolled = GTK_SCROLLED_WINDOW(window);
    gtk_scrolled_window_set_child(scrolled, childHost());
    // Both adjustments share one handler, which reads both values, so a change in either sends the
    // whole offset.
    horizontal_ = SignalConnection(gtk_scrolled_window_get_hadjustment(scrolled), "value-changed",
                                   G_CALLBACK(ScrollViewPeer::scrolled), this);
    vertical_ = SignalConnection(gtk_scrolled_window_get_vadjustment(scrolled), "value-changed",
                                 G_CALLBACK(ScrollViewPeer::scrolled), this);
}

void ScrollViewPeer::scrolled(GtkAdjustment*, ScrollViewPeer* peer) {
    // Signals that arrive while syncing_ is set come from the offset just sent to the model, so
    // they are ignored.
    if (peer->syncing_) return;
    auto scroll = peer->viewAs<ScrollView>();
    if (!scroll) return;
    auto* window = GTK_SCROLLED_WINDOW(peer->content());
    Point offset{gtk_adjustment_get_value(gtk_scrolled_window_get_hadjustment(window)),
                 gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(window))};
    peer->syncing_ = true;
    scroll->setContentOffset(offset);
    peer->syncing_ = false;
}

Point ScrollViewPeer::subviewOrigin(View& view) const {
    auto& scroll = static_cast<ScrollView&>(view);
    // Subviews start inside the top-left inset; content at y 0 with a top inset of 20 lies 20 down
    // the child host.
    return {scroll.contentInset().left, scroll.contentInset().top};
}

void ScrollViewPeer::updateScroll(View& view) {
    auto& scroll = static_cast<ScrollView&>(view);
    EdgeInsets insets = scroll.contentInset();
    Size size = scroll.contentSize();
    Rect bounds = scroll.bounds();
    // A negative content size counts as zero. For example, content of 300 by -5 with insets of 10
    // on every side gives 320 by 20 before px.
    int width = px(std::max(size.width, 0.0) + insets.left + insets.right);
    int height = px(std::max(size.height, 0.0) + insets.top + insets.bottom);
    // A content smaller than the view leaves nothing to scroll, as on the phone.
    viewWidgetSetSize(childHost(), std::max(width, 1), std::max(height, 1));
    auto* scrolled = GTK_SCROLLED_WINDOW(content());
    // The bounds origin is the scroll offset; GTK keeps each value within its adjustment's range.
    gtk_adjustment_set_value(gtk_scrolled_window_get_hadjustment(scrolled), bounds.minX());
    gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(scrolled), bounds.minY());
}

}  // namespace platform::gtk
