#pragma once
// The storyboard "Main" and the nibs of the application, as code: every scene
// and nib by its identifier or name, with its outlets bound. The initial scene
// is the navigation controller whose root is the home screen.

#include "platform/ui/Storyboard.h"

namespace breathward {

inline constexpr const char* kMainStoryboard = "Main";

void registerMainStoryboard(platform::ui::InterfaceRegistry& registry);

}  // namespace breathward
