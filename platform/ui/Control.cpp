#include "platform/ui/Control.h"

namespace platform::ui {

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    notifyChanged(ViewChange::content);
}

void Control::addAction(ControlEvent event, Action action) {
    if (action) actions_[event].push_back(std::move(action));
}

void Control::sendActions(ControlEvent event) {
    auto it = actions_.find(event);
    if (it == actions_.end()) return;
    // An action may add actions or drop the control; run what was there.
    auto actions = it->second;
    auto keep = sharedSelf<Control>();
    for (auto& action : actions) action(*this);
}

}  // namespace platform::ui
