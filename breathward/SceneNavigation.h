#pragma once
// Opening a scene of the storyboard "Main" from a screen on a navigation stack.

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace breathward {

// Makes the scene and pushes it on the screen's navigation stack. Nothing when
// the screen is on no stack or no longer on top of it (a second tap while the
// first push is under way), or the storyboard lacks the identifier. Answers the
// pushed screen.
std::shared_ptr<platform::ui::ViewController> pushMainScene(platform::ui::ViewController& from,
                                                            const std::string& identifier,
                                                            bool animated);

}  // namespace breathward
