/*
 * Builds a flat GtkButton as a Button's content and keeps it in step with the model. A click
 * becomes a touch up inside, but only for an enabled button. Each update sets the label,
 * ellipsizes it at the end, sets sensitivity and writes the colour and font as CSS.
 */
#include "platform/gtk/ButtonPeer.h"

#include "platform/gtk/StyleSheet.h"
#include "platform/ui/Button.h"

namespace platform::gtk {

using namespace platform::ui;

ButtonPeer::ButtonPeer(View& view, StyleSheet& styles) : ViewPeer(view, styles) {
    GtkWidget* button = gtk_button_new_with_label("");
    gtk_widget_add_css_class(button, "flat");
    setContent(button);
    clicked_ = SignalConnection(button, "clicked", G_CALLBACK(clicked), this);
}

void ButtonPeer::clicked(GtkButton*, ButtonPeer* peer) {
    auto button = peer->viewAs<Button>();
    // viewAs can give null, and that case is ignored; a disabled button sends nothing, even when
    // GTK delivers a click.
    if (button && button->isEnabled()) button->sendActions(ControlEvent::touchUpInside);
}

void ButtonPeer::update(View& view) {
    auto& button = static_cast<Button&>(view);
    gtk_button_set_label(GTK_BUTTON(content()), button.title().c_str());
    if (auto* label = gtk_button_get_child(GTK_BUTTON(content())); GTK_IS_LABEL(label)) {
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    }
    gtk_widget_set_sensitive(content(), button.isEnabled());
    Color color = button.titleColor().value_or(kTintColor);
    styles_.setStyle(content(), "&{color:" + cssColor(color) + ";" + cssFont(button.font()) + "}");
}

}  // namespace platform::gtk
