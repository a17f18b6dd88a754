/*
 * Bridges a GtkEntry and a TextField model so that the model decides the text. The insert and
 * delete handlers stop GTK's own edit and pass it to the model as a character range. While the
 * model runs, pendingCursor_ holds where the cursor should go, so an update reached during that
 * call writes the model's text into the entry and places the cursor there. While syncing_ is set,
 * the handlers let GTK's edit through, so the peer's own set_text isn't sent back to the model.
 * Focus follows the model's first responder in both directions.
 */
#include "platform/gtk/TextFieldPeer.h"

#include <algorithm>
#include <string>

#include "platform/gtk/StyleSheet.h"
#include "platform/ui/TextField.h"

namespace platform::gtk {

using namespace platform::ui;

namespace {

// The characters of UTF-8 text, as the model counts positions.
std::size_t characterCount(const char* text) {
    // g_utf8_strlen counts characters, not bytes: "héllo" is 5 characters in 6 bytes.
    return static_cast<std::size_t>(g_utf8_strlen(text, -1));
}

}  // namespace

TextFieldPeer::TextFieldPeer(View& view, StyleSheet& styles) : ViewPeer(view, styles) {
    GtkWidget* entry = gtk_entry_new();
    // A one-character width keeps the entry's requested size small, so the frame it is given
    // decides its width.
    gtk_editable_set_width_chars(GTK_EDITABLE(entry), 1);
    setContent(entry);
    // The text signals come from the entry's editable delegate, not from the GtkEntry itself.
    GtkEditable* editable = gtk_editable_get_delegate(GTK_EDITABLE(entry));
    insertText_ = SignalConnection(editable, "insert-text", G_CALLBACK(insertText), this);
    deleteText_ = SignalConnection(editable, "delete-text", G_CALLBACK(deleteText), this);
    activate_ = SignalConnection(entry, "activate", G_CALLBACK(activated), this);
    GtkEventController* focus = gtk_event_controller_focus_new();
    focusEnter_ = SignalConnection(focus, "enter", G_CALLBACK(focusEntered), this);
    focusLeave_ = SignalConnection(focus, "leave", G_CALLBACK(focusLeft), this);
    gtk_widget_add_controller(entry, focus);
}

void TextFieldPeer::insertText(GtkEditable* editable, const char* text, int length, int* position,
                               TextFieldPeer* peer) {
    // While syncing, the edit is the peer's own set_text and goes through to GTK.
    if (peer->syncing_) return;
    // Stopping the emission cancels GTK's insertion; the entry changes only when the model's text
    // is shown back.
    g_signal_stop_emission_by_name(editable, "insert-text");
    auto field = peer->viewAs<TextField>();
    if (!field) return;
    // A negative length means the text ends at its terminating null.
    std::string inserted = length < 0 ? std::string(text) : std::string(text, length);
    auto at = static_cast<std::size_t>(std::max(0, *position));
    // Both values are in characters: typing "ab" at position 3 gives a cursor of 5.
    peer->pendingCursor_ = at + characterCount(inserted.c_str());
    // A refused edit clears the cursor, so position stays at the insertion point.
    if (!field->replaceCharacters({at, 0}, inserted)) peer->pendingCursor_.reset();
    *position = static_cast<int>(peer->pendingCursor_.value_or(at));
    // Cleared after the call, so a later update from elsewhere leaves the cursor alone.
    peer->pendingCursor_.reset();
}

void TextFieldPeer::deleteText(GtkEditable* editable, int start, int end, TextFieldPeer* peer) {
    if (peer->syncing_) return;
    g_signal_stop_emission_by_name(editable, "delete-text");
    auto field = peer->viewAs<TextField>();
    if (!field) return;
    auto from = static_cast<std::size_t>(std::max(0, start));
    // A negative end means the end of the text, taken from the model's length.
    std::size_t to = end < 0 ? field->length() : static_cast<std::size_t>(end);
    // An empty or inverted range never reaches the model.
    if (to <= from) return;
    // The cursor goes to the start of the deleted range; deleting 2..5 leaves it at 2.
    peer->pendingCursor_ = from;
    field->replaceCharacters({from, to - from}, "");
    peer->pendingCursor_.reset();
}

void TextFieldPeer::activated(GtkEntry*, TextFieldPeer* peer) {
    if (auto field = peer->viewAs<TextField>()) field->returnKeyPressed();
}

void TextFieldPeer::focusEntered(GtkEventControllerFocus*, TextFieldPeer* peer) {
    // Focus changes the peer makes itself during update are not echoed back to the model.
    if (peer->syncing_) return;
    auto field = peer->viewAs<TextField>();
    if (field && !field->isFirstResponder()) field->becomeFirstResponder();
}

void TextFieldPeer::focusLeft(GtkEventControllerFocus*, TextFieldPeer* peer) {
    if (peer->syncing_) return;
    auto field = peer->viewAs<TextField>();
    if (field && field->isFirstResponder()) field->resignFirstResponder();
}

void TextFieldPeer::update(View& view) {
    auto& field = static_cast<TextField&>(view);
    auto* entry = GTK_ENTRY(content());
    // The entry is rewritten only when the texts differ, so a sync that changed nothing keeps the
    // cursor and selection where they are.
    if (field.text() != gtk_editable_get_text(GTK_EDITABLE(entry))) {
        gtk_editable_set_text(GTK_EDITABLE(entry), field.text().c_str());
        if (pendingCursor_) gtk_editable_set_position(GTK_EDITABLE(entry), int(*pendingCursor_));
    }
    gtk_entry_set_visibility(entry, !field.isSecureTextEntry());
    gtk_entry_set_placeholder_text(entry, field.placeholder().c_str());
    gtk_widget_set_sensitive(content(), field.isEnabled());
    // The font becomes a shared look in the style sheet; fields with the same font share one
    // class, so CSS is parsed only for a font not yet shown.
    styles_.setStyle(content(), "&{" + cssFont(field.font()) + "}");
    // The keyboard follows the model: a field that took it has the focus, one that gave it up
    // loses it.
    bool focused = gtk_widget_has_focus(GTK_WIDGET(gtk_editable_get_delegate(GTK_EDITABLE(entry))));
    if (field.isFirstResponder() && !focused) {
        gtk_widget_grab_focus(content());
    } else if (!field.isFirstResponder() && focused) {
        // Focus is cleared through the window, and only when the entry's root is a GtkWindow.
        if (auto* root = gtk_widget_get_root(content()); GTK_IS_WINDOW(root)) {
            gtk_window_set_focus(GTK_WINDOW(root), nullptr);
        }
    }
}

}  // namespace platform::gtk
