#pragma once
// A TableViewCell: a plain view whose taps select its row, with a "Delete" GtkButton at its
// right edge for a table that offers deletion, shown by a swipe to the left or a secondary
// click and hidden by a swipe to the right or a tap elsewhere on the row.

#include "platform/glib/SignalConnection.h"
#include "platform/gtk/ViewPeer.h"

namespace platform::gtk {

class TableViewCellPeer final : public ViewPeer {
public:
    TableViewCellPeer(ui::View& view, StyleSheet& styles);

    bool hasOverlays() const override { return true; }
    void placeOverlays(ui::View& view) override;

private:
    static void pressedDown(GtkGestureClick*, int, double x, double, TableViewCellPeer* peer);
    static void released(GtkGestureClick* gesture, int, double x, double, TableViewCellPeer* peer);
    static void swiped(GtkGestureDrag*, double dx, double dy, TableViewCellPeer* peer);
    static void deleteClicked(GtkButton*, TableViewCellPeer* peer);

    double pressX_ = 0;
    GRefPtr<GtkWidget> deleteButton_;
    SignalConnection pressed_;
    SignalConnection released_;
    SignalConnection swiped_;
    SignalConnection deleteClicked_;
};

}  // namespace platform::gtk
