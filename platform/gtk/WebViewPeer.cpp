/*
 * Makes the view's WebKitWebEngine widget the peer's content, moving it out of any earlier parent;
 * the destructor unparents it again.
 */
#include "platform/gtk/WebViewPeer.h"

#include "platform/gtk/WebKitWebEngine.h"
#include "platform/ui/WebView.h"

namespace platform::gtk {

using namespace platform::ui;

WebViewPeer::WebViewPeer(View& view, StyleSheet& styles) : ViewPeer(view, styles) {
    // A view without an engine of this type leaves the peer with no content.
    auto* engine = dynamic_cast<WebKitWebEngine*>(static_cast<WebView&>(view).engine());
    GtkWidget* page = engine ? engine->widget() : nullptr;
    if (!page) return;
    // Held before it leaves a box it may still be in.
    GRefPtr<GtkWidget> held(page);
    if (gtk_widget_get_parent(page)) gtk_widget_unparent(page);
    setContent(page);
}

WebViewPeer::~WebViewPeer() {
    if (content() && gtk_widget_get_parent(content())) gtk_widget_unparent(content());
}

}  // namespace platform::gtk
