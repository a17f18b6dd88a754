#include "breathward/MainStoryboard.h"

#include "breathward/HomeViewController.h"
#include "breathward/ProfEditViewController.h"
#include "breathward/ResultViewController.h"
#include "breathward/UserRegistrationViewController.h"
#include "platform/ui/NavigationController.h"

namespace breathward {

void registerMainStoryboard(platform::ui::InterfaceRegistry& registry) {
    registry.registerScene(kMainStoryboard, "Navigation", [] {
        return std::make_shared<platform::ui::NavigationController>(makeHomeScene());
    });
    registry.setInitialScene(kMainStoryboard, "Navigation");
    registry.registerScene(kMainStoryboard, "UserRegistration",
                           [] { return makeUserRegistrationScene(); });
    registry.registerScene(kMainStoryboard, "ProfEdit", [] { return makeProfEditScene(); });
    registry.registerScene(kMainStoryboard, "ResultView", [] { return makeResultScene(); });
}

}  // namespace breathward
