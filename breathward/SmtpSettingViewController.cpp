/*
 * Builds and runs the SMTP account screen. makeSmtpSettingScene's view builder lays out a centred
 * white panel in a scroll view. It fills the controller's outlets from the top down, using a
 * running y offset. The segment and the update button reach the controller through a weak pointer,
 * so their closures never keep it alive. viewDidLoad styles whichever outlets exist, and
 * viewWillAppear reloads the stored account and the deciphered password each time the screen
 * shows. The update button runs saveSmtpSetting, which checks the fields in order and hands the
 * account and the enciphered password to storeSettings in one call.
 */
#include "breathward/SmtpSettingViewController.h"

#include <algorithm>

#include "breathward/AppDelegate.h"
#include "breathward/MailSupport.h"
#include "breathward/PasswordCipher.h"
#include "platform/core/Console.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace breathward {

using platform::Console;
using platform::RegularExpression;
using namespace platform::ui;

namespace {

// ICU's \d is any Unicode decimal digit, so full-width digits pass too.
constexpr const char* kPortPattern = "^[\\d]+$";

// Panel geometry: the panel is at most 600 wide and otherwise the screen width less 16 on each
// side, with 20 of padding inside it.
constexpr double kPanelMaxWidth = 600;
constexpr double kOuterMargin = 16;
constexpr double kInnerMargin = 20;
constexpr double kHeaderHeight = 52;
constexpr double kLabelHeight = 22;
constexpr double kFieldHeight = 40;
constexpr double kSegmentHeight = 56;
constexpr double kButtonHeight = 52;
constexpr double kGap = 12;

constexpr Color kAccent = Color::rgba(0.12, 0.36, 0.62);

// A null outlet reads as empty text, and setTextOf ignores a null outlet, so loading and saving
// work even when the builder has not set the fields.
std::string textOf(const std::shared_ptr<TextField>& field) { return field ? field->text() : ""; }

void setTextOf(const std::shared_ptr<TextField>& field, std::string text) {
    if (field) field->setText(std::move(text));
}

}  // namespace

std::shared_ptr<SmtpSettingViewController> makeSmtpSettingScene() {
    auto screen = std::make_shared<SmtpSettingViewController>();
    screen->setViewBuilder([](ViewController& controller) {
        auto& smtp = static_cast<SmtpSettingViewController&>(controller);
        // Taken weak because the closures live in controls of this screen; once the controller is
        // gone, a tap does nothing.
        std::weak_ptr<SmtpSettingViewController> weak =
            smtp.sharedSelf<SmtpSettingViewController>();
        auto view = std::make_shared<View>(Screen::main().bounds());
        view->setBackgroundColor(Color::rgba(0.94, 0.94, 0.96));
        Rect bounds = view->bounds();

        // A phone on its side is lower than the form: the form scrolls.
        auto scroll = std::make_shared<ScrollView>(bounds);
        scroll->setAutoresizingMask(AutoresizingMask::flexibleWidth |
                                    AutoresizingMask::flexibleHeight);
        view->addSubview(scroll);

        // Example: on a 375-wide screen the panel is min(600, 375 − 32) = 343 wide and each row is
        // 343 − 40 = 303 wide. The max with 0 keeps a screen narrower than 32 from giving a
        // negative width.
        double panelWidth =
            std::min(kPanelMaxWidth, std::max(0.0, bounds.width() - 2 * kOuterMargin));
        double inner = panelWidth - 2 * kInnerMargin;
        // Height 0 for now: the real height is known only after every row has moved y, and it is
        // set at the end.
        smtp.vwContent = std::make_shared<View>(
            Rect{(bounds.width() - panelWidth) / 2, kOuterMargin, panelWidth, 0});
        smtp.vwContent->setBackgroundColor(Color::white());
        scroll->addSubview(smtp.vwContent);

        smtp.vwHeader = std::make_shared<View>(Rect{0, 0, panelWidth, kHeaderHeight});
        smtp.vwHeader->setBackgroundColor(kAccent);
        auto heading = std::make_shared<Label>(Rect{kInnerMargin, 0, inner, kHeaderHeight});
        heading->setText("SMTPサーバの設定");
        heading->setFont(Font::system(20));
        heading->setTextColor(Color::white());
        smtp.vwHeader->addSubview(heading);
        smtp.vwContent->addSubview(smtp.vwHeader);

        // y is the top of the next row inside the panel, starting below the header. Each helper
        // places its view at y, then moves y down by the view's height plus the spacing.
        double y = kHeaderHeight + kInnerMargin;
        auto addLabel = [&](const char* text) {
            auto label = std::make_shared<Label>(Rect{kInnerMargin, y, inner, kLabelHeight});
            label->setText(text);
            label->setFont(Font::system(15));
            label->setTextColor(Color::darkGray());
            smtp.vwContent->addSubview(label);
            y += kLabelHeight + 4;
        };
        auto addField = [&](const char* text, std::shared_ptr<TextField>& outlet) {
            addLabel(text);
            outlet = std::make_shared<TextField>(Rect{kInnerMargin, y, inner, kFieldHeight});
            outlet->layer().setBorderWidth(1);
            outlet->layer().setBorderColor(Color::lightGray());
            outlet->layer().setCornerRadius(6);
            smtp.vwContent->addSubview(outlet);
            y += kFieldHeight + kGap;
        };
        addField("送信者メールアドレス", smtp.textField1);
        addField("送信メールサーバ", smtp.textField2);
        addField("ポート", smtp.textField3);
        addField("アカウント", smtp.textField4);
        addField("パスワード", smtp.textField5);
        smtp.textField5->setSecureTextEntry(true);

        // The same two choices, in the same words, as the settings page.
        addLabel("暗号化");
        smtp.segTLS =
            std::make_shared<SegmentedControl>(std::vector<std::string>{"SSL/TLS", "STARTTLS"},
                                               Rect{kInnerMargin, y, inner, kSegmentHeight});
        // Starts on TLS from the start until loadSmtpSetting finds a stored choice.
        smtp.segTLS->setSelectedSegmentIndex(0);
        smtp.segTLS->addAction(ControlEvent::valueChanged, [weak](Control&) {
            if (auto self = weak.lock()) self->segmentValueChanged();
        });
        smtp.vwContent->addSubview(smtp.segTLS);
        y += kSegmentHeight + kInnerMargin;

        auto update = std::make_shared<Button>(Rect{kInnerMargin, y, inner, kButtonHeight});
        update->setTitle("更新");
        update->setFont(Font::system(20));
        update->setTitleColor(Color::white());
        update->setBackgroundColor(kAccent);
        update->layer().setCornerRadius(8);
        update->addAction(ControlEvent::touchUpInside, [weak](Control&) {
            if (auto self = weak.lock()) self->onButtonUpdate();
        });
        smtp.vwContent->addSubview(update);
        y += kButtonHeight + kInnerMargin;

        // Worked: start 52 + 20 = 72, five fields at 22 + 4 + 40 + 12 = 78 each bring y to 462,
        // the encryption label and segment add 26 + 56 + 20 and the button adds 52 + 20, for a
        // panel height of 636. The scroll content is 636 + 32 so the panel's top and bottom
        // margins can scroll into view.
        smtp.vwContent->setFrame({smtp.vwContent->frame().origin, Size{panelWidth, y}});
        scroll->setContentSize({bounds.width(), y + 2 * kOuterMargin});
        return view;
    });
    return screen;
}

// Each outlet is styled only if it exists. The header rounds only its two top corners, so its
// lower edge meets the fields squarely inside the rounded panel.
void SmtpSettingViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setTitle("電子メール (SMTPサーバの設定)");
    if (vwHeader) {
        vwHeader->layer().setCornerRadius(10);
        vwHeader->layer().setMaskedCorners(CornerMask::minXMinY | CornerMask::maxXMinY);
    }
    if (vwContent) {
        vwContent->layer().setCornerRadius(10);
        vwContent->layer().setBorderWidth(1);
        vwContent->layer().setBorderColor(Color::darkGray());
    }
    if (segTLS) {
        TextAttributes attributes = segTLS->titleTextAttributes();
        attributes.font = Font::system(28);
        segTLS->setTitleTextAttributes(attributes);
    }
}

void SmtpSettingViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // Runs on every appearance, so unsaved edits are replaced by the stored values wherever those
    // exist.
    loadSmtpSetting();
}

void SmtpSettingViewController::loadSmtpSetting() {
    auto delegate = AppDelegate::shared();
    // Without a delegate there are no defaults to read; every field stays as it is.
    if (!delegate) return;
    auto& context = delegate->context();
    auto& defaults = context.standardUserDefaults();

    // A missing, unreadable or wrongly shaped account leaves the fields as they are.
    if (auto stored = defaults.string(kSmtpMailSettingKey); !stored) {
        Console::writeLine("no data");
    } else {
        Console::writeLine("jsonString:" + *stored);
        std::string error;
        auto value = platform::json::parse(*stored, platform::json::Reading::noOptions, &error);
        if (!value) Console::writeLine(error);
        auto account = value ? platform::json::textObject(*value) : std::nullopt;
        if (account) {
            setTextOf(textField1, platform::json::textValue(*account, "mailAddress"));
            setTextOf(textField2, platform::json::textValue(*account, "smtpServer"));
            setTextOf(textField3, platform::json::textValue(*account, "port"));
            setTextOf(textField4, platform::json::textValue(*account, "userName"));
            if (auto tls = account->find("tls"); tls != account->end() && segTLS) {
                // Any stored value other than exactly "tls" selects STARTTLS, the same rule
                // makeTestMailSession applies.
                segTLS->setSelectedSegmentIndex(tls->second == "tls" ? 0 : 1);
            }
        }
    }

    // The password is stored apart from the account and is loaded even when the account is missing
    // or unreadable; a text that fails to decipher leaves the field unchanged.
    auto stored = defaults.string(kPasswordSettingKey);
    if (!stored) return;
    const AppSettings& settings = context.settings();
    if (auto password =
            aesDecryptBase64(settings.passwordCipherKey, settings.passwordCipherIv, *stored)) {
        setTextOf(textField5, *password);
    }
}

void SmtpSettingViewController::saveSmtpSetting() {
    // The checks below run top to bottom and stop at the first failure, so only one alert appears
    // and nothing is stored until every field passes.
    std::string mailAddress = textOf(textField1);
    std::string smtpServer = textOf(textField2);
    std::string port = textOf(textField3);
    std::string userName = textOf(textField4);
    std::string password = textOf(textField5);

    // Nothing is trimmed: blanks count as text, and are stored as typed.
    if (mailAddress.empty()) {
        showErrorAlert("メールアドレスを入力してください。");
        return;
    }
    // The whole address must match the pattern; merely containing a valid address is not enough.
    if (!RegularExpression::wholeTextMatches(kMailAddressPattern, mailAddress)) {
        showErrorAlert("メールアドレスが正しくありません");
        return;
    }
    if (smtpServer.empty()) {
        showErrorAlert("送信メールサーバを入力してください。");
        return;
    }
    if (port.empty()) {
        showErrorAlert("ポートを入力してください。");
        return;
    }
    // A sign or a blank fails this pattern, so the port is stored as digits only.
    if (!RegularExpression::wholeTextMatches(kPortPattern, port)) {
        Console::writeLine("No Number");
        showErrorAlert("ポートは数値を入力してください。");
        return;
    }
    if (userName.empty()) {
        showErrorAlert("アカウントを入力してください。");
        return;
    }
    if (password.empty()) {
        showErrorAlert("パスワードを入力してください。");
        return;
    }

    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    auto& context = delegate->context();
    // A missing segment control counts as STARTTLS.
    bool tlsFromStart = segTLS && segTLS->selectedSegmentIndex() == 0;
    // The account holds no password; the encoded text is what loadSmtpSetting and
    // readTestMailAccount read back under the same key.
    MailSetting setting{mailAddress, smtpServer, port, userName, tlsFromStart ? "tls" : "starttls"};
    std::string encoded = setting.encode();
    Console::writeLine(encoded);
    std::vector<std::pair<std::string, std::string>> texts = {{kSmtpMailSettingKey, encoded}};

    const AppSettings& settings = context.settings();
    // A cipher that cannot be made leaves the stored password as it was.
    if (auto enciphered =
            aesEncryptToBase64(settings.passwordCipherKey, settings.passwordCipherIv, password)) {
        texts.emplace_back(kPasswordSettingKey, *enciphered);
    }
    // Only a failed store shows an alert, with the error's description; success shows nothing.
    if (auto stored = storeSettings(context, texts); !stored)
        showErrorAlert(stored.error().description);
}

// Shared by the validation messages and the storage error; the alert is presented animated and has
// a single OK button.
void SmtpSettingViewController::showErrorAlert(const std::string& message) {
    auto alert = std::make_shared<AlertController>("Error", message, AlertControllerStyle::alert);
    alert->addAction(std::make_shared<AlertAction>("OK", AlertActionStyle::defaultStyle));
    present(alert, true);
}

}  // namespace breathward
