#pragma once
// A ScrollView (and so a TableView): a GtkScrolledWindow around a ViewWidget of the content
// size plus the insets, where the subviews go; the offset is the adjustments' values, both
// ways.

#include "platform/glib/SignalConnection.h"
#include "platform/gtk/ViewPeer.h"

namespace platform::gtk {

class ScrollViewPeer final : public ViewPeer {
public:
    ScrollViewPeer(ui::View& view, StyleSheet& styles);

    ui::Point subviewOrigin(ui::View& view) const override;

private:
    void updateScroll(ui::View& view) override;
    static void scrolled(GtkAdjustment*, ScrollViewPeer* peer);

    SignalConnection horizontal_;
    SignalConnection vertical_;
};

}  // namespace platform::gtk
