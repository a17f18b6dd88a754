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

// Blocks of a megabyte or more (camera frames, photos) are mapped apart and returned to the
// system when freed. Left to itself, glibc raises that threshold to the size of the first such
// block freed, and frames then come from the heaps of the threads that make them, which keep
// what they free: the program grew by test after test. startApplication calls it.
void keepLargeBlocksApart();

}  // namespace breathward
