#pragma once
// A Label: a wrapping GtkLabel; alignment is its xalign and justification, font and colour CSS.

#include "platform/gtk/ViewPeer.h"

namespace platform::gtk {

class LabelPeer final : public ViewPeer {
public:
    LabelPeer(ui::View& view, StyleSheet& styles);

private:
    void update(ui::View& view) override;
};

}  // namespace platform::gtk
