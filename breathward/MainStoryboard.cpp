/*
 * Builds the storyboard "Main" in code by tying each scene identifier to a lambda that makes its
 * controller. The scene "Navigation", a navigation controller around the home scene, is marked
 * initial. Two nibs are registered by name next to the scenes, and the connect-device view
 * registers its own nib through its own function.
 */
#include "breathward/MainStoryboard.h"

#include "breathward/AlertSettingViewController.h"
#include "breathward/CameraViewController.h"
#include "breathward/ConnectDeviceView.h"
#include "breathward/HistoryViewController.h"
#include "breathward/HomeViewController.h"
#include "breathward/InfoTableViewCell.h"
#include "breathward/MailSettingViewController.h"
#include "breathward/MyFooterView.h"
#include "breathward/ProfEditViewController.h"
#include "breathward/ResultViewController.h"
#include "breathward/ScanMailSettingViewController.h"
#include "breathward/ScanViewController.h"
#include "breathward/SettingViewController.h"
#include "breathward/SmtpSettingViewController.h"
#include "breathward/UserRegistrationViewController.h"
#include "platform/ui/NavigationController.h"

namespace breathward {

void registerMainStoryboard(platform::ui::InterfaceRegistry& registry) {
    // The home scene is made inside the lambda, so each instantiation of "Navigation" gets its own
    // home screen as root.
    registry.registerScene(kMainStoryboard, "Navigation", [] {
        return std::make_shared<platform::ui::NavigationController>(makeHomeScene());
    });
    // This names the scene registered just above. The identifiers here must equal those that
    // callers pass to instantiateViewController, such as "ProfEdit" and "Camera" in the profile
    // editor.
    registry.setInitialScene(kMainStoryboard, "Navigation");
    registry.registerScene(kMainStoryboard, "UserRegistration",
                           [] { return makeUserRegistrationScene(); });
    registry.registerScene(kMainStoryboard, "ProfEdit", [] { return makeProfEditScene(); });
    registry.registerScene(kMainStoryboard, "ResultView", [] { return makeResultScene(); });
    registry.registerScene(kMainStoryboard, "Camera", [] { return makeCameraScene(); });
    // This registration goes through the view's own function, not a scene lambda.
    registerConnectDeviceViewNib(registry);
    registry.registerScene(kMainStoryboard, "History", [] { return makeHistoryScene(); });
    registry.registerScene(kMainStoryboard, "Scan", [] { return makeScanScene(); });
    // Nibs are keyed by name alone, not by storyboard. The name must equal the one the view loads,
    // as MyFooterView::loadFromNib asks for "MyFooterView".
    registry.registerNib("InfoTableViewCell", instantiateInfoTableViewCellNib);
    registry.registerNib("MyFooterView", instantiateMyFooterViewNib);
    registry.registerScene(kMainStoryboard, "Setting", [] { return makeSettingScene(); });
    registry.registerScene(kMainStoryboard, "MailSetting", [] { return makeMailSettingScene(); });
    registry.registerScene(kMainStoryboard, "SmtpSetting", [] { return makeSmtpSettingScene(); });
    registry.registerScene(kMainStoryboard, "AlertSetting", [] { return makeAlertSettingScene(); });
    registry.registerScene(kMainStoryboard, "ScanMailSetting",
                           [] { return makeScanMailSettingScene(); });
}

}  // namespace breathward
