#pragma once
// Starts the application with its screens on a port's Application: makes the
// delegate, registers the storyboard and the nibs, and launches, which shows
// the main window. The program and the screen tests start it the same way.

#include <memory>

#include "breathward/AppContext.h"
#include "breathward/AppDelegate.h"
#include "platform/ui/Application.h"

namespace breathward {

// The delegate that the application now holds (AppDelegate::shared()).
std::shared_ptr<AppDelegate> startApplication(platform::ui::Application& application,
                                              std::shared_ptr<AppContext> context);

}  // namespace breathward
