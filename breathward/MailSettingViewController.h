#pragma once
// The mail settings menu: three buttons that open the SMTP account screen and
// the two recipient screens on the same stack. Unlike the page screens it
// shows the navigation bar, whose back button leads back from it and from the
// screens it opens.

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace breathward {

class MailSettingViewController : public platform::ui::ViewController {
public:
    // Outlets.
    std::shared_ptr<platform::ui::Button> buttonEmail;
    std::shared_ptr<platform::ui::Button> buttonAlert;
    std::shared_ptr<platform::ui::Button> buttonEmailCheck;

    bool prefersStatusBarHidden() const override { return true; }

    void showSmtpSetting();
    void showAlertSetting();
    void showScanMailSetting();

    // Actions of the three buttons.
    void onButtonEmail() { showSmtpSetting(); }
    void onButtonAlertMail() { showAlertSetting(); }
    void onButtonScanMail() { showScanMailSetting(); }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    // Pushes a new screen of the storyboard "Main", animated; on no stack the
    // new screen is dropped.
    void pushScreen(const std::string& identifier);
};

// The storyboard's "MailSetting" scene: the three buttons, one under another.
std::shared_ptr<MailSettingViewController> makeMailSettingScene();

}  // namespace breathward
