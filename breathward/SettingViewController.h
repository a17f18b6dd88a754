#pragma once
// The settings page "setting.html": four groups (the application's language
// and theme, the SMTP account, the measurement-mail and the alert-mail
// recipients), filled with sample values after every load. Saving a group
// reads it back from the page and stores it; the SMTP password goes into the
// defaults only enciphered and never onto the console.

#include <memory>
#include <string>

#include "breathward/PageViewController.h"
#include "breathward/WebPageBridge.h"
#include "platform/foundation/Json.h"

namespace breathward {

class SettingViewController : public PageViewController {
public:
    SettingViewController() : PageViewController("setting.html") {}

    // The page's four groups get the sample values (setJson1 .. setJson4).
    void sendAppSettingToPage();
    void sendMailSettingToPage();
    void sendMeasurementMailsToPage();
    void sendAlertMailsToPage();
    // Reads one group back (getJson1 .. getJson4) and saves it.
    void requestAppSetting();
    void requestMailSetting();
    void requestMeasurementMails();
    void requestAlertMails();

    // All four groups.
    void fillPage() override;

protected:
    std::span<const PageRoute> routes() const override;

private:
    void sendRecipientsToPage(const std::string& function, const std::string& label);
    void requestPageJson(const std::string& function, WebPageBridge::AnswerHandler completion,
                         WebPageBridge::Echo echo = WebPageBridge::Echo::answer);
    void saveSettingJsonFromPage(const std::string& text, const platform::json::Value& value,
                                 const std::string& key, const std::string& successMessage);
    void saveMailSettingFromPage(const platform::json::Value& value);
    void showAlert(const std::string& title, const std::string& message);
};

// The storyboard's "Setting" scene: the web view, and above its top bar the
// button that leads to the mail settings menu ("MailSetting").
std::shared_ptr<SettingViewController> makeSettingScene();

}  // namespace breathward
