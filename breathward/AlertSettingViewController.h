#pragma once
// The alert-mail recipients: up to three addresses kept under "AlertSetting"
// (written pretty-printed), and a test mail to them.

#include <memory>
#include <string>

#include "breathward/RecipientListViewController.h"

namespace breathward {

inline constexpr const char* kAlertSettingKey = "AlertSetting";

class AlertSettingViewController : public RecipientListViewController {
public:
    AlertSettingViewController();

    // The test-mail button.
    void onButtunTestMail(platform::ui::Control& sender);

protected:
    std::string storedForm(const Mails& mails) const override;

private:
    friend std::shared_ptr<AlertSettingViewController> makeAlertSettingScene();
};

// The storyboard's "AlertSetting" scene, its outlets and buttons bound.
std::shared_ptr<AlertSettingViewController> makeAlertSettingScene();

}  // namespace breathward
