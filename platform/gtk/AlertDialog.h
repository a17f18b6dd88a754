#pragma once
// An AlertController: an AdwMessageDialog, modal and transient for the main window. The title
// is its heading, the message its body, each action a response (destructive appearance from
// the style; the cancel action is the close response, the first other one the default). A
// response presses the action on the run loop, once the dialog has finished closing; a dialog
// closed without an answer is handed back to the port, which shows it again.

#include <adwaita.h>

#include <functional>
#include <memory>

#include "platform/glib/GRefPtr.h"
#include "platform/glib/SignalConnection.h"

namespace platform::ui {
class AlertController;
class View;
}  // namespace platform::ui

namespace platform::gtk {

class AlertDialog {
public:
    // Runs on the run loop for an alert closed without an answer, while the port lives.
    using Unanswered = std::function<void(const std::shared_ptr<ui::AlertController>&)>;

    AlertDialog(GtkWindow* parent, const std::shared_ptr<ui::AlertController>& alert,
                std::weak_ptr<bool> portAlive, Unanswered unanswered);
    // Closes the dialog if it still shows.
    ~AlertDialog();
    AlertDialog(const AlertDialog&) = delete;
    AlertDialog& operator=(const AlertDialog&) = delete;

    std::shared_ptr<ui::AlertController> alert() const { return alert_.lock(); }
    const ui::View* alertView() const { return alertView_; }
    GtkWindow* window() const { return GTK_WINDOW(dialog_.get()); }
    AdwMessageDialog* messageDialog() const { return ADW_MESSAGE_DIALOG(dialog_.get()); }
    bool isAnswered() const { return answered_; }
    // The row that holds the alert's views below its text; null when it has none.
    GtkWidget* extra() const { return extra_; }
    void setExtra(GtkWidget* row);

private:
    static void responded(AdwMessageDialog*, const char* response, AlertDialog* dialog);

    std::weak_ptr<ui::AlertController> alert_;
    const ui::View* alertView_;
    GRefPtr<GtkWidget> dialog_;
    GtkWidget* extra_ = nullptr;
    bool answered_ = false;
    std::weak_ptr<bool> portAlive_;
    Unanswered unanswered_;
    SignalConnection response_;
};

}  // namespace platform::gtk
