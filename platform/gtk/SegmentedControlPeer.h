#pragma once
// A SegmentedControl: grouped GtkToggleButtons in a homogeneous "linked" box; a segment a
// person switches on is the model's new selection (and its value-changed action).

#include <vector>

#include "platform/glib/SignalConnection.h"
#include "platform/gtk/ViewPeer.h"

namespace platform::gtk {

class SegmentedControlPeer final : public ViewPeer {
public:
    SegmentedControlPeer(ui::View& view, StyleSheet& styles);

private:
    struct Segment {
        GRefPtr<GtkWidget> button;
        SignalConnection toggled;
    };

    void update(ui::View& view) override;
    static void toggled(GtkToggleButton* toggle, SegmentedControlPeer* peer);

    std::vector<Segment> segments_;
};

}  // namespace platform::gtk
