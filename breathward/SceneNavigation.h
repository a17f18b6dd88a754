#pragma once
// Opening a scene of the storyboard "Main" from a screen on a navigation stack.

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace breathward {

// Which screen on a stack may push: only the top one, so that a second tap
// or answer while the first push is under way opens nothing more, or any.
enum class PushFrom { top, anywhere };

// Makes the scene and pushes it on the screen's navigation stack. Nothing when
// the screen is on no stack (or, for PushFrom::top, no longer on top of it), or
// the storyboard lacks the identifier. Answers the pushed screen.
std::shared_ptr<platform::ui::ViewController> pushMainScene(platform::ui::ViewController& from,
                                                            const std::string& identifier,
                                                            bool animated,
                                                            PushFrom pushFrom = PushFrom::top);

}  // namespace breathward
