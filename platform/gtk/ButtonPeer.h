#pragma once
// A Button: a flat GtkButton whose click is a touch up inside; title colour and font by CSS.

#include "platform/glib/SignalConnection.h"
#include "platform/gtk/ViewPeer.h"

namespace platform::gtk {

class ButtonPeer final : public ViewPeer {
public:
    ButtonPeer(ui::View& view, StyleSheet& styles);

private:
    void update(ui::View& view) override;
    static void clicked(GtkButton*, ButtonPeer* peer);

    SignalConnection clicked_;
};

}  // namespace platform::gtk
