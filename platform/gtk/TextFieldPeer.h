#pragma once
// A TextField: a GtkEntry. What a person types reaches the model through its editable
// delegate's insert-text and delete-text, whose emission the peer stops and answers with the
// model's text (positions in characters); focus in and out are the first responder's.

#include <cstddef>
#include <optional>

#include "platform/glib/SignalConnection.h"
#include "platform/gtk/ViewPeer.h"

namespace platform::gtk {

class TextFieldPeer final : public ViewPeer {
public:
    TextFieldPeer(ui::View& view, StyleSheet& styles);

private:
    void update(ui::View& view) override;
    static void insertText(GtkEditable* editable, const char* text, int length, int* position,
                           TextFieldPeer* peer);
    static void deleteText(GtkEditable* editable, int start, int end, TextFieldPeer* peer);
    static void activated(GtkEntry*, TextFieldPeer* peer);
    static void focusEntered(GtkEventControllerFocus*, TextFieldPeer* peer);
    static void focusLeft(GtkEventControllerFocus*, TextFieldPeer* peer);

    // Where the cursor goes once the model's answer to an edit shows.
    std::optional<std::size_t> pendingCursor_;
    SignalConnection insertText_;
    SignalConnection deleteText_;
    SignalConnection activate_;
    SignalConnection focusEnter_;
    SignalConnection focusLeave_;
};

}  // namespace platform::gtk
