#include "breathward/StartApplication.h"

#include "breathward/MainStoryboard.h"

namespace breathward {

std::shared_ptr<AppDelegate> startApplication(platform::ui::Application& application,
                                              std::shared_ptr<AppContext> context) {
    auto delegate = std::make_shared<AppDelegate>(std::move(context));
    registerMainStoryboard(application.interfaceRegistry());
    application.setDelegate(delegate);
    application.launch();
    return delegate;
}

}  // namespace breathward
