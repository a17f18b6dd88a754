#pragma once
// The measurement-mail recipients: up to three addresses kept under
// "ScanMailSetting" (written on one line), and a test mail to them.

#include <memory>
#include <string>

#include "breathward/RecipientListViewController.h"

namespace breathward {

inline constexpr const char* kScanMailSettingKey = "ScanMailSetting";

class ScanMailSettingViewController : public RecipientListViewController {
public:
    ScanMailSettingViewController();

    // The test-mail button.
    void onButtonSendTestMail(platform::ui::Control& sender);

protected:
    std::string storedForm(const Mails& mails) const override;

private:
    friend std::shared_ptr<ScanMailSettingViewController> makeScanMailSettingScene();
};

// The storyboard's "ScanMailSetting" scene, its outlets and buttons bound.
std::shared_ptr<ScanMailSettingViewController> makeScanMailSettingScene();

}  // namespace breathward
