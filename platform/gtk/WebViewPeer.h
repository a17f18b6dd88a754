#pragma once
// A WebView: the WebKitWebView of its WebKitGTK engine (WebKitWebEngine.h), which shows the
// page and no subviews. The engine goes with its view, which may be before the peer, so the
// peer keeps a reference to the widget of its own.

#include "platform/gtk/ViewPeer.h"

namespace platform::gtk {

class WebViewPeer final : public ViewPeer {
public:
    WebViewPeer(ui::View& view, StyleSheet& styles);
    ~WebViewPeer() override;

    bool showsSubviews() const override { return false; }
};

}  // namespace platform::gtk
