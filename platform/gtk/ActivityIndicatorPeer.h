#pragma once
// An ActivityIndicatorView: a GtkSpinner, spinning while it animates.

#include "platform/gtk/ViewPeer.h"

namespace platform::gtk {

class ActivityIndicatorPeer final : public ViewPeer {
public:
    ActivityIndicatorPeer(ui::View& view, StyleSheet& styles);

private:
    void update(ui::View& view) override;
};

}  // namespace platform::gtk
