/*
 * Turns clicks, drags and delete-button clicks on a table row's box into the model's row selection
 * and row deletion. A click gesture records where a press began, and on release treats a short
 * move as a tap. A drag gesture shows or hides the delete button by the direction of the swipe.
 * Each handler finds the table as the cell's superview and the row by asking the table for each
 * row's cell, so a cell the table doesn't hand out does nothing. placeOverlays puts the button
 * over the row's right edge.
 */
#include "platform/gtk/TableViewCellPeer.h"

#include <cmath>
#include <optional>

#include "platform/gtk/ViewWidget.h"
#include "platform/ui/TableView.h"

namespace platform::gtk {

using namespace platform::ui;

namespace {

// The table must be the cell's direct superview; a cell that is gone, or one inside any other
// view, gives null, and every handler then returns early.
TableView* tableOf(const std::shared_ptr<TableViewCell>& cell) {
    return cell ? dynamic_cast<TableView*>(cell->superview()) : nullptr;
}

// Compares the cell with the table's cell for each section and row in turn, so the cost grows with
// the row count. For example, with sections of 3 and 2 rows, {1, 1} is found on the fifth lookup;
// an unmatched cell gives nullopt.
std::optional<IndexPath> indexPathOf(TableView& table, const TableViewCell& cell) {
    for (int section = 0; section < table.numberOfSections(); ++section) {
        for (int row = 0; row < table.numberOfRows(section); ++row) {
            if (table.cellForRow({section, row}).get() == &cell) return IndexPath{section, row};
        }
    }
    return std::nullopt;
}

}  // namespace

TableViewCellPeer::TableViewCellPeer(View& view, StyleSheet& styles)
    : ViewPeer(view, styles), deleteButton_(gtk_button_new_with_label("Delete")) {
    GtkGesture* click = gtk_gesture_click_new();
    // Button 0 makes the gesture answer every mouse button, so released can tell a secondary click
    // from a primary one.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    pressed_ = SignalConnection(click, "pressed", G_CALLBACK(pressedDown), this);
    released_ = SignalConnection(click, "released", G_CALLBACK(released), this);
    gtk_widget_add_controller(box(), GTK_EVENT_CONTROLLER(click));
    GtkGesture* drag = gtk_gesture_drag_new();
    swiped_ = SignalConnection(drag, "drag-end", G_CALLBACK(swiped), this);
    gtk_widget_add_controller(box(), GTK_EVENT_CONTROLLER(drag));
    gtk_widget_add_css_class(deleteButton_.get(), "bw-delete");
    // The button stays hidden until a swipe or a secondary click, and has no parent until
    // placeOverlays first runs.
    gtk_widget_set_visible(deleteButton_.get(), FALSE);
    deleteClicked_ =
        SignalConnection(deleteButton_.get(), "clicked", G_CALLBACK(deleteClicked), this);
}

void TableViewCellPeer::pressedDown(GtkGestureClick*, int, double x, double,
                                    TableViewCellPeer* peer) {
    // Only x is kept, since released measures horizontal travel alone against its 10-unit limit.
    peer->pressX_ = x;
}

void TableViewCellPeer::released(GtkGestureClick* gesture, int, double x, double,
                                 TableViewCellPeer* peer) {
    // A press that moved is a swipe, which the drag gesture takes.
    if (std::abs(x - peer->pressX_) > 10) return;
    unsigned button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    auto cell = peer->viewAs<TableViewCell>();
    TableView* table = tableOf(cell);
    if (!table) return;
    GtkWidget* deleteButton = peer->deleteButton_.get();
    // A secondary click never selects the row; it shows the button, but only if the table offers
    // swipe to delete.
    if (button == GDK_BUTTON_SECONDARY) {
        if (table->offersSwipeToDelete()) gtk_widget_set_visible(deleteButton, TRUE);
        return;
    }
    // A tap while the button shows only dismisses it, so the first tap after a swipe doesn't
    // select.
    if (gtk_widget_get_visible(deleteButton)) {
        gtk_widget_set_visible(deleteButton, FALSE);
        return;
    }
    if (auto path = indexPathOf(*table, *cell); path && table->delegate.didSelectRow) {
        table->delegate.didSelectRow(*table, *path);
    }
}

void TableViewCellPeer::swiped(GtkGestureDrag*, double dx, double dy, TableViewCellPeer* peer) {
    TableView* table = tableOf(peer->viewAs<TableViewCell>());
    if (!table) return;
    // A swipe needs more than 30 units of travel, more horizontal than vertical. For example, dx
    // -40 with dy 20 shows the button, while dx -40 with dy 50 changes nothing. Hiding doesn't
    // depend on offersSwipeToDelete.
    if (dx < -30 && std::abs(dy) < std::abs(dx) && table->offersSwipeToDelete()) {
        gtk_widget_set_visible(peer->deleteButton_.get(), TRUE);
    } else if (dx > 30 && std::abs(dy) < std::abs(dx)) {
        gtk_widget_set_visible(peer->deleteButton_.get(), FALSE);
    }
}

void TableViewCellPeer::deleteClicked(GtkButton*, TableViewCellPeer* peer) {
    // The button is hidden before the model hears of the deletion, whatever the model then does
    // with the row.
    gtk_widget_set_visible(peer->deleteButton_.get(), FALSE);
    auto cell = peer->viewAs<TableViewCell>();
    TableView* table = tableOf(cell);
    if (!table) return;
    if (auto path = indexPathOf(*table, *cell)) {
        // keep holds a strong reference to the table for the length of commitEditing.
        auto keep = table->sharedSelf<TableView>();
        table->commitEditing(EditingStyle::deletion, *path);
    }
}

void TableViewCellPeer::placeOverlays(View& view) {
    GtkWidget* deleteButton = deleteButton_.get();
    // On first placement the button is parented to the box. Later placements move it to the end of
    // the box's children, so it is drawn above subview boxes added since.
    if (gtk_widget_get_parent(deleteButton) != box()) {
        gtk_widget_set_parent(deleteButton, box());
    } else {
        gtk_widget_insert_before(deleteButton, box(), nullptr);
    }
    Rect frame = view.frame();
    // The button is 88 wide, full height and flush right; for example, a 320-wide row puts it at x
    // 232.
    viewWidgetSetChildFrame(deleteButton, px(frame.width() - 88), 0, 88, px(frame.height()));
}

}  // namespace platform::gtk
