#pragma once
// The common base of the application's screens. It adds nothing to a
// screen's life cycle; it carries the mail support that the mail screens
// share (the stored SMTP account's form, the test-mail subject, the stored
// password).

#include <string>

#include "breathward/AppContext.h"
#include "breathward/MailSupport.h"
#include "platform/ui/ViewController.h"

namespace breathward {

class BaseViewController : public platform::ui::ViewController {
public:
    using MailSetting = breathward::MailSetting;

    // The test-mail subject and the stored SMTP password in clear (MailSupport.h).
    static std::string makeVendorTimestampId(AppContext& context);
    static std::string loadSmtpPassword(AppContext& context);
};

}  // namespace breathward
