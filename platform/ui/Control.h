#pragma once
// A view that a person operates: enabled or not, and actions per event
// (target-action). Actions capture their target weakly.

#include <functional>
#include <map>
#include <vector>

#include "platform/core/Export.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class ControlEvent {
    touchUpInside,  // a tap: pressed and released on the control
    valueChanged,   // a person changed the value (a segment chosen)
    editingChanged  // a person changed a text field's text
};

class BW_EXPORT Control : public View {
public:
    using Action = std::function<void(Control& sender)>;
    using View::View;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    void addAction(ControlEvent event, Action action);
    // Runs the event's actions in the order added; ports call it for a
    // person's action, whatever the enabled flag (ports check that first).
    void sendActions(ControlEvent event);

private:
    bool enabled_ = true;
    std::map<ControlEvent, std::vector<Action>> actions_;
};

}  // namespace platform::ui
