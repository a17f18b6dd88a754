#pragma once
// The common base of the application's screens. It adds nothing to a
// screen's life cycle; it carries the mail support that the mail screens
// share (the stored SMTP account's form, the test-mail subject, the stored
// password) and the way a screen's save reaches the stored settings.

#include <string>
#include <utility>
#include <vector>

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

    // Stores the texts in the standard user defaults and writes them out at once, so that a
    // screen never confirms a save that a restart would undo. When they cannot be written the
    // stored values stay as they were, and the error's description is the message that tells
    // the person why.
    static platform::Result<void> storeSettings(
        AppContext& context, const std::vector<std::pair<std::string, std::string>>& texts);
};

}  // namespace breathward
