/*
 * Shows a SegmentedControl as a row of equal-width, linked toggle buttons in one group, so
 * choosing one releases the others. update grows or shrinks the row to the segment count, then
 * sets each button's title, active state and style. toggled reports a person's choice to the
 * model. Buttons being switched off, and a button update activates for the selected index, end in
 * toggled without sending anything.
 */
#include "platform/gtk/SegmentedControlPeer.h"

#include <algorithm>
#include <string>

#include "platform/gtk/StyleSheet.h"
#include "platform/ui/SegmentedControl.h"

namespace platform::gtk {

using namespace platform::ui;

SegmentedControlPeer::SegmentedControlPeer(View& view, StyleSheet& styles)
    : ViewPeer(view, styles) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // The linked class draws the buttons as one joined strip; homogeneous gives each the same
    // width.
    gtk_widget_add_css_class(row, "linked");
    gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
    setContent(row);
}

void SegmentedControlPeer::toggled(GtkToggleButton* toggle, SegmentedControlPeer* peer) {
    // A switch within the group also fires toggled for the button turned off; only the button
    // turned on counts.
    if (peer->syncing_ || !gtk_toggle_button_get_active(toggle)) return;
    auto control = peer->viewAs<SegmentedControl>();
    if (!control || !control->isEnabled()) return;
    auto it = std::find_if(peer->segments_.begin(), peer->segments_.end(),
                           [&](const Segment& s) { return s.button.get() == GTK_WIDGET(toggle); });
    // A button's position in segments_ is its segment index, because update appends and removes
    // buttons only at the back.
    int index = static_cast<int>(it - peer->segments_.begin());
    // Returning when the index is already selected keeps update's own set_active calls from
    // sending valueChanged.
    if (index == control->selectedSegmentIndex()) return;
    control->setSelectedSegmentIndex(index);
    control->sendActions(ControlEvent::valueChanged);
}

void SegmentedControlPeer::update(View& view) {
    auto& control = static_cast<SegmentedControl&>(view);
    const auto count = static_cast<std::size_t>(control.numberOfSegments());
    while (segments_.size() > count) {
        // The handler is disconnected before the box drops the button.
        segments_.back().toggled.disconnect();
        gtk_box_remove(GTK_BOX(content()), segments_.back().button.get());
        segments_.pop_back();
    }
    while (segments_.size() < count) {
        GRefPtr<GtkWidget> button(gtk_toggle_button_new());
        if (!segments_.empty()) {
            // Every new button joins the first button's group, so at most one is active at a time.
            gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button.get()),
                                        GTK_TOGGLE_BUTTON(segments_.front().button.get()));
        }
        SignalConnection connection(button.get(), "toggled", G_CALLBACK(toggled), this);
        gtk_box_append(GTK_BOX(content()), button.get());
        segments_.push_back({std::move(button), std::move(connection)});
    }
    const auto& attributes = control.titleTextAttributes();
    // The title style is built once and given to every button.
    std::string css = "&{";
    if (attributes.foregroundColor) css += "color:" + cssColor(*attributes.foregroundColor) + ";";
    if (attributes.font) css += cssFont(*attributes.font);
    css += "}";
    for (std::size_t i = 0; i < count; ++i) {
        GtkWidget* button = segments_[i].button.get();
        gtk_button_set_label(GTK_BUTTON(button), control.titleForSegment(int(i)).c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button),
                                     int(i) == control.selectedSegmentIndex());
        styles_.setStyle(button, css);
    }
    // No segment chosen: a grouped toggle button cannot be switched off alone.
    if (control.selectedSegmentIndex() < 0) {
        // Each button is taken out of the group so it can be switched off, then buttons 1 onward
        // rejoin button 0. With three segments and index -1, all three end up off but grouped
        // again.
        for (auto& segment : segments_) {
            gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(segment.button.get()), nullptr);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(segment.button.get()), FALSE);
        }
        for (std::size_t i = 1; i < count; ++i) {
            gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(segments_[i].button.get()),
                                        GTK_TOGGLE_BUTTON(segments_[0].button.get()));
        }
    }
    // An insensitive row takes no clicks; toggled still checks isEnabled on its own.
    gtk_widget_set_sensitive(content(), control.isEnabled());
}

}  // namespace platform::gtk
