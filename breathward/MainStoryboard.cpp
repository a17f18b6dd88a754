#include "breathward/MainStoryboard.h"

#include "breathward/AlertSettingViewController.h"
#include "breathward/HomeViewController.h"
#include "breathward/ResultViewController.h"
#include "breathward/ScanMailSettingViewController.h"
#include "platform/ui/NavigationController.h"

namespace breathward {

void registerMainStoryboard(platform::ui::InterfaceRegistry& registry) {
    registry.registerScene(kMainStoryboard, "Navigation", [] {
        return std::make_shared<platform::ui::NavigationController>(makeHomeScene());
    });
    registry.setInitialScene(kMainStoryboard, "Navigation");
    registry.registerScene(kMainStoryboard, "ResultView", [] { return makeResultScene(); });
    registry.registerScene(kMainStoryboard, "AlertSetting", [] { return makeAlertSettingScene(); });
    registry.registerScene(kMainStoryboard, "ScanMailSetting",
                           [] { return makeScanMailSettingScene(); });
}

}  // namespace breathward
