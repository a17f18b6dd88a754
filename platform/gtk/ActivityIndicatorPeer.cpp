/*
 * Shows an ActivityIndicatorView as a GtkSpinner, setting its spinning, visibility and colour from
 * the view on each update.
 */
#include "platform/gtk/ActivityIndicatorPeer.h"

#include "platform/gtk/StyleSheet.h"
#include "platform/ui/ActivityIndicatorView.h"

namespace platform::gtk {

using namespace platform::ui;

ActivityIndicatorPeer::ActivityIndicatorPeer(View& view, StyleSheet& styles)
    : ViewPeer(view, styles) {
    setContent(gtk_spinner_new());
}

void ActivityIndicatorPeer::update(View& view) {
    auto& spinner = static_cast<ActivityIndicatorView&>(view);
    gtk_spinner_set_spinning(GTK_SPINNER(content()), spinner.isAnimating());
    // Shown while it animates, and also while stopped when the view does not hide it then.
    gtk_widget_set_visible(content(), spinner.isAnimating() || !spinner.hidesWhenStopped());
    bool white = spinner.style() == ActivityIndicatorStyle::white ||
                 spinner.style() == ActivityIndicatorStyle::whiteLarge;
    // The white styles make the spinner white; every other style is grey. The rule is replaced on
    // every update.
    styles_.setStyle(content(), std::string("&{color:") + (white ? "white" : "#8e8e93") + ";}");
}

}  // namespace platform::gtk
