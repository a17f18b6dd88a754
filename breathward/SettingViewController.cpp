/*
 * Runs the settings page. The page in the screen's web view is filled through named page functions
 * with starting values: fixed app choices, plus sample mail values and addresses from the app
 * settings. The page's save actions come back as routes that ask the page for its JSON and store
 * it under a settings key. App and recipient settings are stored as the page's own text. The mail
 * setting is split: the account without the password is stored as compact JSON, and the enciphered
 * password goes under a key of its own. Every outcome is shown as an alert.
 */
#include "breathward/SettingViewController.h"

#include "breathward/AppDelegate.h"
#include "breathward/MailSupport.h"
#include "breathward/PasswordCipher.h"
#include "breathward/SceneNavigation.h"
#include "platform/core/Console.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

namespace breathward {

using platform::Console;
using namespace platform::ui;

namespace {

// The keys the page answers are stored under; kScanMailSettingKey is kept equal to the one in
// ScanMailSettingViewController.h, which the measurement-mail screen uses.
constexpr const char* kAppSettingKey = "AppSetting";
constexpr const char* kScanMailSettingKey = "ScanMailSetting";
constexpr const char* kAlertSettingKey = "AlertSetting";

// The mail saver's checks, in order: a member that is there and empty fails.
struct MailCheck {
    const char* member;
    const char* message;
};
// Checked in this order, so when several members are empty only the first one's message shows; a
// member the page leaves out is not checked at all.
constexpr MailCheck kMailChecks[] = {
    {"mailAddress", "Please input Mail Address"},
    {"smtpServer", "Please input Smtp Server"},
    {"port", "Please input Port"},
    {"userName", "Please input Account"},
    {"password", "Please input Password"},
    {"tls", "Please input tls"},
};

// The button sits on the right of the page's top bar, which is 56 points high.
constexpr double kMailButtonWidth = 168;
constexpr double kMailButtonHeight = 44;
constexpr double kMailButtonMargin = 6;

// The same three sample addresses fill both the measurement list and the alert list.
platform::json::Value recipientsSample(const AppSettings& settings) {
    return {{"mail1", settings.sampleRecipient1},
            {"mail2", settings.sampleRecipient2},
            {"mail3", settings.sampleRecipient3}};
}

}  // namespace

std::shared_ptr<SettingViewController> makeSettingScene() {
    return makePageScene<SettingViewController>([](SettingViewController& setting, View& view) {
        // The storyboard's way to the mail settings menu: a show segue from
        // this button, so the menu is pushed animated onto the same stack.
        Rect bounds = view.bounds();
        // Placed at the right edge of the top bar: x = bounds.maxX − 168 − 6 and y = 6, so on a
        // page 375 wide the button spans x from 201 to 369.
        auto mailButton =
            std::make_shared<Button>(Rect{bounds.maxX() - kMailButtonWidth - kMailButtonMargin,
                                          kMailButtonMargin, kMailButtonWidth, kMailButtonHeight});
        mailButton->setTitle("\u2709 メール設定");
        mailButton->setTitleColor(Color::darkGray());
        mailButton->setBackgroundColor(Color::white());
        mailButton->layer().setCornerRadius(10);
        std::weak_ptr<SettingViewController> weak = setting.sharedSelf<SettingViewController>();
        // PushFrom::anywhere lets the push go ahead even when this screen is not the top of its
        // stack.
        mailButton->addAction(ControlEvent::touchUpInside, [weak](Control&) {
            if (auto self = weak.lock())
                pushMainScene(*self, "MailSetting", true, PushFrom::anywhere);
        });
        view.addSubview(mailButton);
    });
}

void SettingViewController::fillPage() {
    sendAppSettingToPage();
    sendMailSettingToPage();
    sendMeasurementMailsToPage();
    sendAlertMailsToPage();
}

// Entries with nullptr are listed but run nothing, such as the current "setting" tab and the two
// test actions. The table is static, so it is built once and the returned span points into it.
std::span<const PageRoute> SettingViewController::routes() const {
    static const PageRoute table[] = {
        route("home", &SettingViewController::popToRoot),
        route("history", &SettingViewController::showHistory),
        {"setting", nullptr},
        route("user", &SettingViewController::showUser),
        route("save-setting-app", &SettingViewController::requestAppSetting),
        route("save-setting-mail", &SettingViewController::requestMailSetting),
        {"test-setting-measurement", nullptr},
        route("save-setting-measurement", &SettingViewController::requestMeasurementMails),
        {"test-setting-alert", nullptr},
        route("save-setting-alert", &SettingViewController::requestAlertMails),
    };
    return table;
}

void SettingViewController::sendAppSettingToPage() {
    if (!webView) return;
    // The app section sends a fixed language and theme and does not read them from stored
    // settings.
    WebPageBridge::callPage(*webView, "setJson1", {{"language", "en"}, {"theme", "white"}},
                            "jsAction: ");
}

void SettingViewController::sendMailSettingToPage() {
    auto delegate = AppDelegate::shared();
    if (!delegate || !webView) return;
    const AppSettings& settings = delegate->context().settings();
    // The page's "1" is its TLS-from-the-start choice, which port 465 needs.
    platform::json::Value page = {
        {"mailAddress", settings.sampleSenderAddress},
        {"userName", settings.sampleSenderAddress},
        {"password", settings.samplePasswordPlaceholder},
        {"smtpServer", settings.sampleSmtpHost},
        {"tls", "1"},
        {"port", "465"},
    };
    WebPageBridge::callPage(*webView, "setJson2", page, "jsAction2: ");
}

void SettingViewController::sendMeasurementMailsToPage() {
    sendRecipientsToPage("setJson3", "jsAction3: ");
}

void SettingViewController::sendAlertMailsToPage() {
    sendRecipientsToPage("setJson4", "jsAction4: ");
}

void SettingViewController::sendRecipientsToPage(const std::string& function,
                                                 const std::string& label) {
    auto delegate = AppDelegate::shared();
    if (!delegate || !webView) return;
    WebPageBridge::callPage(*webView, function, recipientsSample(delegate->context().settings()),
                            label);
}

void SettingViewController::requestPageJson(const std::string& function,
                                            WebPageBridge::AnswerHandler completion,
                                            WebPageBridge::Echo echo) {
    // Without a web view the request is dropped, and the completion never runs.
    if (!webView) return;
    WebPageBridge::requestPage(*webView, function, std::move(completion), echo);
}

void SettingViewController::requestAppSetting() {
    // If sharedSelf gives nothing, no request is made; otherwise the strong pointer in the
    // completion keeps the screen alive until the page answers.
    auto self = sharedSelf<SettingViewController>();
    if (!self) return;
    requestPageJson(
        "getJson1", [self](const std::string& text, const platform::json::Value& value) {
            self->saveSettingJsonFromPage(text, value, kAppSettingKey, "App Setting successful");
        });
}

void SettingViewController::requestMailSetting() {
    auto self = sharedSelf<SettingViewController>();
    if (!self) return;
    // The answer holds the password, so it is not written out.
    requestPageJson(
        "getJson2",
        [self](const std::string&, const platform::json::Value& value) {
            // Only the parsed value is used, because the raw text still contains the password.
            self->saveMailSettingFromPage(value);
        },
        WebPageBridge::Echo::nothing);
}

void SettingViewController::requestMeasurementMails() {
    auto self = sharedSelf<SettingViewController>();
    if (!self) return;
    requestPageJson("getJson3",
                    [self](const std::string& text, const platform::json::Value& value) {
                        self->saveSettingJsonFromPage(text, value, kScanMailSettingKey,
                                                      "Measurement Mail Setting successful");
                    });
}

void SettingViewController::requestAlertMails() {
    auto self = sharedSelf<SettingViewController>();
    if (!self) return;
    requestPageJson("getJson4",
                    [self](const std::string& text, const platform::json::Value& value) {
                        self->saveSettingJsonFromPage(text, value, kAlertSettingKey,
                                                      "Alert Mail Setting successful");
                    });
}

void SettingViewController::saveSettingJsonFromPage(const std::string& text,
                                                    const platform::json::Value& value,
                                                    const std::string& key,
                                                    const std::string& successMessage) {
    // An answer that textObject rejects is dropped silently, without an alert.
    if (!platform::json::textObject(value)) return;
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    // The compact form is what gets logged, while the raw text is what gets stored.
    Console::writeLine(platform::json::writeCompact(value));
    // Stored as the page wrote it: its members, order and spacing.
    if (auto stored = storeSettings(delegate->context(), {{key, text}}); !stored) {
        showAlert("Error", stored.error().description);
        return;
    }
    showAlert("", successMessage);
}

void SettingViewController::saveMailSettingFromPage(const platform::json::Value& value) {
    auto object = platform::json::textObject(value);
    if (!object) return;
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    // Copied, so that object keeps the password for enciphering below while the copy becomes the
    // stored account.
    auto account = *object;
    account.erase("password");
    std::string accountJson = platform::json::writeCompact(platform::json::Value(account));
    Console::writeLine(accountJson);

    // Example: an answer of {"mailAddress":"","port":""} shows only "Please input Mail Address",
    // while {} passes every check.
    for (const auto& check : kMailChecks) {
        auto found = object->find(check.member);
        if (found != object->end() && found->second.empty()) {
            showAlert("Error", check.message);
            return;
        }
    }

    auto& context = delegate->context();
    // The account always goes under kSmtpMailSettingKey. The password is added as a second pair
    // only when the page sent one and enciphering succeeded, and both pairs are stored in one
    // storeSettings call.
    std::vector<std::pair<std::string, std::string>> texts = {{kSmtpMailSettingKey, accountJson}};
    if (auto password = object->find("password"); password != object->end()) {
        const AppSettings& settings = context.settings();
        // A cipher that cannot be made leaves the stored password as it was.
        if (auto enciphered = aesEncryptToBase64(settings.passwordCipherKey,
                                                 settings.passwordCipherIv, password->second)) {
            texts.emplace_back(kPasswordSettingKey, *enciphered);
        }
    }
    if (auto stored = storeSettings(context, texts); !stored) {
        showAlert("Error", stored.error().description);
        return;
    }
    showAlert("", "Mail Setting successful");
}

// Success messages pass an empty title, and errors pass "Error"; each call presents a new alert
// with a single OK action.
void SettingViewController::showAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<AlertController>(title, message, AlertControllerStyle::alert);
    alert->addAction(std::make_shared<AlertAction>("OK", AlertActionStyle::defaultStyle));
    present(alert, true);
}

}  // namespace breathward
