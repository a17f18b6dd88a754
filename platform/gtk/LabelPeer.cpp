/*
 * Mirrors a Label onto a GtkLabel that wraps. Each update sets the text, the horizontal alignment
 * and justification, and one CSS rule for colour and font.
 */
#include "platform/gtk/LabelPeer.h"

#include "platform/gtk/StyleSheet.h"
#include "platform/ui/Label.h"

namespace platform::gtk {

using namespace platform::ui;

LabelPeer::LabelPeer(View& view, StyleSheet& styles) : ViewPeer(view, styles) {
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    // Word-char wrapping also breaks inside a word longer than the line, so that word does not
    // overflow.
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    setContent(label);
}

void LabelPeer::update(View& view) {
    auto& label = static_cast<Label&>(view);
    auto* widget = GTK_LABEL(content());
    gtk_label_set_text(widget, label.text().c_str());
    const TextAlignment alignment = label.textAlignment();
    // xalign places the text block within the widget and justify aligns the lines inside it. Both
    // follow the same choice, with left for any other alignment; for example, center gives 0.5 and
    // GTK_JUSTIFY_CENTER.
    gtk_label_set_xalign(widget, alignment == TextAlignment::center  ? 0.5f
                                 : alignment == TextAlignment::right ? 1.0f
                                                                     : 0.0f);
    gtk_label_set_justify(widget, alignment == TextAlignment::center  ? GTK_JUSTIFY_CENTER
                                  : alignment == TextAlignment::right ? GTK_JUSTIFY_RIGHT
                                                                      : GTK_JUSTIFY_LEFT);
    styles_.setStyle(content(),
                     "&{color:" + cssColor(label.textColor()) + ";" + cssFont(label.font()) + "}");
}

}  // namespace platform::gtk
