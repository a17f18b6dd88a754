/*
 * Sets glibc's mmap threshold before anything else allocates, then makes the delegate, registers
 * the storyboard's scenes, and gives the delegate to the application before launching it.
 */
#include "breathward/StartApplication.h"

#include <malloc.h>

#include "breathward/MainStoryboard.h"

namespace breathward {

void keepLargeBlocksApart() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }

std::shared_ptr<AppDelegate> startApplication(platform::ui::Application& application,
                                              std::shared_ptr<AppContext> context) {
    keepLargeBlocksApart();
    auto delegate = std::make_shared<AppDelegate>(std::move(context));
    registerMainStoryboard(application.interfaceRegistry());
    application.setDelegate(delegate);
    application.launch();
    return delegate;
}

}  // namespace breathward
