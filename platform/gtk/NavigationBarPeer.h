#pragma once
// A NavigationBar: a GtkCenterBox with a "‹ Back" GtkButton (it pops the navigation controller
// whose bar it is) and the title GtkLabel; bar tint, tint and title attributes by CSS.

#include "platform/glib/SignalConnection.h"
#include "platform/gtk/ViewPeer.h"

namespace platform::gtk {

class NavigationBarPeer final : public ViewPeer {
public:
    NavigationBarPeer(ui::View& view, StyleSheet& styles);

private:
    void update(ui::View& view) override;
    static void backClicked(GtkButton*, NavigationBarPeer* peer);

    GRefPtr<GtkWidget> backButton_;
    GRefPtr<GtkWidget> titleLabel_;
    SignalConnection backClicked_;
};

}  // namespace platform::gtk
