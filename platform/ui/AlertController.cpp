/*
 * Builds an alert's content and handles a press: setters notify the view once it is loaded so the
 * port redraws it, and pressAction turns away repeated or foreign presses, dismisses the alert and
 * only then runs the action's handler.
 */
#include "platform/ui/AlertController.h"

#include <algorithm>

namespace platform::ui {

AlertAction::AlertAction(std::string title, AlertActionStyle style, Handler handler)
    : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    setTitle(std::move(title));
    setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
}

void AlertController::setMessage(std::string message) {
    if (message_ == message) return;
    message_ = std::move(message);
    if (isViewLoaded()) view()->notifyChanged(ViewChange::content);
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    if (!action) return;
    actions_.push_back(std::move(action));
    if (isViewLoaded()) view()->notifyChanged(ViewChange::content);
}

std::shared_ptr<AlertAction> AlertController::action(const std::string& title) const {
    auto it = std::find_if(actions_.begin(), actions_.end(),
                           [&](const auto& action) { return action->title() == title; });
    return it == actions_.end() ? nullptr : *it;
}

bool AlertController::pressAction(const std::shared_ptr<AlertAction>& action) {
    // pressed_ blocks a second press until the dismissal's completion clears it, so a double tap
    // runs one handler.
    if (pressed_ || !action || !action->isEnabled()) return false;
    if (std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return false;
    pressed_ = true;
    // A strong reference, when sharedSelf yields one, keeps the alert alive until the completion
    // has cleared pressed_.
    auto self = sharedSelf<AlertController>();
    dismiss(true, [self, action] {
        if (self) self->pressed_ = false;
        // The action is captured by its shared pointer, so its handler can still run when the
        // alert itself is gone.
        if (action->handler_) action->handler_(*action);
    });
    return true;
}

}  // namespace platform::ui
