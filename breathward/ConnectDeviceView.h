#pragma once
// The connection overlay of the measurement screen: a dark veil over the whole
// navigation view with a framed panel in the middle, shown while the screen
// waits for the tester. Its content comes from the nib "ConnectDeviceView",
// whose owner is the overlay; its back button ends the session.

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/View.h"

namespace breathward {

inline constexpr const char* kConnectDeviceViewNib = "ConnectDeviceView";

class ConnectDeviceView : public platform::ui::View {
public:
    // Loads the nib into the overlay.
    explicit ConnectDeviceView(platform::ui::Rect frame);

    // Outlets, bound by the nib.
    std::shared_ptr<platform::ui::Button> backButton;
    std::shared_ptr<platform::ui::View> vwContent;

    // Adds the nib's first top-level view over the overlay's bounds and frames
    // the panel. A nib that yields no view, or no panel, leaves the overlay
    // without that content.
    void loadFromNib();
};

// The nib "ConnectDeviceView": the panel with a message, an activity indicator
// and the back button, centred on a clear view the size of the main screen.
void registerConnectDeviceViewNib(platform::ui::InterfaceRegistry& registry);

}  // namespace breathward
