#pragma once
// What the two recipient screens (alert mails, measurement mails) share: three
// address fields, an update button that checks and stores the list under the
// screen's key, and a test-mail button that sends a mail through the stored
// SMTP account to what the fields hold at the press. The screens differ only
// in their key, title, stored form and test-mail body.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "breathward/BaseViewController.h"
#include "platform/mail/MailError.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace breathward {

// A recipient list as stored: "" for an address that is not there.
struct Mails {
    std::string mail1;
    std::string mail2;
    std::string mail3;

    // Needs "mail1", "mail2" and "mail3", each a text; further keys are ignored.
    static std::optional<Mails> decode(std::string_view text);
    // The three keys on one line, without white space.
    std::string encode() const;
};

class RecipientListViewController : public BaseViewController {
public:
    // Outlets.
    std::shared_ptr<platform::ui::View> vwHeader;
    std::shared_ptr<platform::ui::View> vwContent;
    std::shared_ptr<platform::ui::TextField> textField1;
    std::shared_ptr<platform::ui::TextField> textField2;
    std::shared_ptr<platform::ui::TextField> textField3;
    // The scene's buttons, bound to onButtonUpdate and the screen's test-mail action.
    std::shared_ptr<platform::ui::Button> buttonUpdate;
    std::shared_ptr<platform::ui::Button> buttonTestMail;

    bool prefersStatusBarHidden() const override { return true; }

    const std::string& storedKey() const { return storedKey_; }

    // Fills the fields from the stored list, when one can be read.
    void loadMails();
    // True when a non-empty field holds no valid address: the alert for the
    // first such field is showing.
    bool checkMailAddress();
    // Checks, stores the list under the screen's key, confirms.
    void updateMails();
    // Sends the test mail to the fields' addresses; the button stays disabled
    // until the send has ended.
    void sendTestMail(const std::shared_ptr<platform::ui::Button>& button);
    void testMailCompleted(const std::optional<platform::mail::MailError>& error,
                           platform::ui::Button& button);

    void onButtonUpdate(platform::ui::Control& sender);

protected:
    RecipientListViewController(std::string title, std::string storedKey, std::string testMailBody);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The text stored for the three field texts.
    virtual std::string storedForm(const Mails& mails) const = 0;

    // Binds the scene's outlets and wires the update button; the test-mail
    // button's action is the screen's own.
    static std::shared_ptr<platform::ui::View> buildView(RecipientListViewController& screen);

private:
    void showAlert(const std::string& title, const std::string& message);
    void showSettingsFailure(platform::ui::Button& button);

    const std::string title_;
    const std::string storedKey_;
    const std::string testMailBody_;
};

}  // namespace breathward
