#pragma once
// The SMTP account that the test mails use: sender address, server, port,
// account, password and TLS or STARTTLS. It shows what is stored each time it
// appears; its update button checks the entries in a fixed order and stores
// the account under "SmtpMailSetting" and the password, enciphered, under
// "PasswordSetting".

#include <memory>

#include "breathward/BaseViewController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace breathward {

class SmtpSettingViewController : public BaseViewController {
public:
    // Outlets.
    std::shared_ptr<platform::ui::View> vwContent;
    std::shared_ptr<platform::ui::View> vwHeader;
    std::shared_ptr<platform::ui::TextField> textField1;  // sender address
    std::shared_ptr<platform::ui::TextField> textField2;  // SMTP server
    std::shared_ptr<platform::ui::TextField> textField3;  // port
    std::shared_ptr<platform::ui::TextField> textField4;  // account
    std::shared_ptr<platform::ui::TextField> textField5;  // password
    // Segment 0: TLS from the start; any other: STARTTLS.
    std::shared_ptr<platform::ui::SegmentedControl> segTLS;

    // Actions: the update button saves; the segment is read only then.
    void onButtonUpdate() { saveSmtpSetting(); }
    void segmentValueChanged() {}

    void loadSmtpSetting();
    void saveSmtpSetting();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void showErrorAlert(const std::string& message);
};

// The storyboard's "SmtpSetting" scene: a panel with a header, the five
// labelled fields, the TLS segment and the update button, in a scroll view.
std::shared_ptr<SmtpSettingViewController> makeSmtpSettingScene();

}  // namespace breathward
