/*
 * Shows an AlertController as a modal AdwMessageDialog, with one response per action, whose id is
 * the action's index in decimal. The response signal only records the answer and queues work on
 * the main run loop. That work presses the chosen action, or hands the alert to unanswered_, and
 * it runs only if the port is alive and the alert still exists.
 */
#include "platform/gtk/AlertDialog.h"

#include <cstdlib>
#include <string>

#include "platform/core/RunLoop.h"
#include "platform/ui/AlertController.h"

namespace platform::gtk {

using namespace platform::ui;

AlertDialog::AlertDialog(GtkWindow* parent, const std::shared_ptr<AlertController>& alert,
                         std::weak_ptr<bool> portAlive, Unanswered unanswered)
    : alert_(alert),
      alertView_(alert->view().get()),
      portAlive_(std::move(portAlive)),
      unanswered_(std::move(unanswered)) {
    const std::string& title = alert->title();
    const std::string& message = alert->message();
    // The GRefPtr constructor takes its own reference, sinking the floating one.
    dialog_ =
        GRefPtr<GtkWidget>(adw_message_dialog_new(parent, title.empty() ? nullptr : title.c_str(),
                                                  message.empty() ? nullptr : message.c_str()));
    gtk_window_set_modal(window(), TRUE);
    auto* shown = messageDialog();
    const auto& actions = alert->actions();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // Ids are the indices "0", "1", … that responded parses back.
        std::string id = std::to_string(i);
        adw_message_dialog_add_response(shown, id.c_str(), actions[i]->title().c_str());
        adw_message_dialog_set_response_enabled(shown, id.c_str(), actions[i]->isEnabled());
        if (actions[i]->style() == AlertActionStyle::destructive) {
            adw_message_dialog_set_response_appearance(shown, id.c_str(), ADW_RESPONSE_DESTRUCTIVE);
        }
        // A cancel action becomes the close response. The first action that is not cancel becomes
        // the default; the rest never replace it.
        if (actions[i]->style() == AlertActionStyle::cancel) {
            adw_message_dialog_set_close_response(shown, id.c_str());
        } else if (!adw_message_dialog_get_default_response(shown)) {
            adw_message_dialog_set_default_response(shown, id.c_str());
        }
    }
    // this is the handler's data, so the connection is disconnected in the destructor before the
    // dialog can go.
    response_ = SignalConnection(dialog_.get(), "response", G_CALLBACK(responded), this);
}

AlertDialog::~AlertDialog() {
    response_.disconnect();
    // Only an unanswered dialog is destroyed here, since the response closes an answered one.
    if (!answered_) gtk_window_destroy(window());
}

void AlertDialog::setExtra(GtkWidget* row) {
    adw_message_dialog_set_extra_child(messageDialog(), row);
    extra_ = row;
}

void AlertDialog::responded(AdwMessageDialog*, const char* response, AlertDialog* dialog) {
    dialog->answered_ = true;
    // alert_ is weak: when the model has gone, the response does nothing.
    auto alert = dialog->alert_.lock();
    if (!alert) return;
    std::string id = response ? response : "";
    // Copies are taken because the dialog itself may be gone before the queued work runs.
    std::weak_ptr<bool> alive = dialog->portAlive_;
    std::weak_ptr<AlertController> weak = alert;
    // The dialog finishes closing first; the model's dismissal then finds it gone.
    RunLoop::main().dispatch([alive, weak, id, unanswered = dialog->unanswered_] {
        auto alert = weak.lock();
        if (!alive.lock() || !alert) return;
        char* end = nullptr;
        // The id must be a whole decimal index within the actions: "1" with two actions presses
        // the second, while a close response that is not a number, such as "close", is unanswered.
        long index = std::strtol(id.c_str(), &end, 10);
        const auto& actions = alert->actions();
        if (end && *end == '\0' && !id.empty() && index >= 0 &&
            index < static_cast<long>(actions.size()) &&
            alert->pressAction(actions[static_cast<std::size_t>(index)])) {
            return;
        }
        // Closed without an answer (Escape, with no cancel button): it shows again.
        unanswered(alert);
    });
}

}  // namespace platform::gtk
