/*
 * Implements the shared recipient screen. Mails converts the stored JSON record to and from three
 * address strings. buildView lays out a header, three labelled fields and two buttons, and the
 * lifecycle methods style the panels and refill the fields from storage on each appearance.
 * Updating and test-mailing both validate first through checkMailAddress. Updating then writes the
 * subclass's storedForm under storedKey_, while the test mail reads the SMTP account from the user
 * defaults, shows a progress alert, and re-enables its button in testMailCompleted once the send
 * ends.
 */
#include "breathward/RecipientListViewController.h"

#include "breathward/AppDelegate.h"
#include "breathward/MailSupport.h"
#include "breathward/TestMail.h"
#include "platform/core/Console.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/mail/SmtpSendOperation.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"

namespace breathward {

using platform::Console;
using namespace platform::ui;

namespace {

// One message per address field, indexed like the fields in checkMailAddress, so entry i reports
// field i+1.
constexpr const char* kRecipientMessages[] = {
    "送信先１のメールが正しくありません",
    "送信先２のメールが正しくありません",
    "送信先３のメールが正しくありません",
};
constexpr const char* kFieldLabels[] = {"送信先１ (To)", "送信先２ (Cc)", "送信先３ (Cc)"};

// A missing outlet reads as an empty field, which checkMailAddress skips and the stored list keeps
// as "".
std::string textOf(const std::shared_ptr<TextField>& field) { return field ? field->text() : ""; }

}  // namespace

// All or nothing: one missing or non-string key among the three rejects the whole text, so a
// half-valid record never partly fills the fields.
std::optional<Mails> Mails::decode(std::string_view text) {
    auto parsed = platform::json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Mails mails;
    for (auto [key, field] : {std::pair{"mail1", &Mails::mail1}, std::pair{"mail2", &Mails::mail2},
                              std::pair{"mail3", &Mails::mail3}}) {
        auto found = parsed->find(key);
        if (found == parsed->end() || !found->is_string()) return std::nullopt;
        mails.*field = found->get<std::string>();
    }
    return mails;
}

std::string Mails::encode() const {
    return platform::json::writeCompact({{"mail1", mail1}, {"mail2", mail2}, {"mail3", mail3}});
}

RecipientListViewController::RecipientListViewController(std::string title, std::string storedKey,
                                                         std::string testMailBody)
    : title_(std::move(title)),
      storedKey_(std::move(storedKey)),
      testMailBody_(std::move(testMailBody)) {}

std::shared_ptr<View> RecipientListViewController::buildView(RecipientListViewController& screen) {
    const Rect bounds = Screen::main().bounds();
    const double width = bounds.width();
    auto view = std::make_shared<View>(bounds);
    view->setBackgroundColor(Color::white());

    // The panel is at most 560 wide and keeps 20 on each side of narrower screens: width 375 gives
    // panelWidth 335 at panelX 20, and width 1024 gives 560 at 232.
    const double panelWidth = std::min(width - 40, 560.0);
    const double panelX = (width - panelWidth) / 2;
    screen.vwHeader = std::make_shared<View>(Rect{panelX, 20, panelWidth, 44});
    screen.vwHeader->setBackgroundColor(Color::rgba(0.2, 0.4, 0.7));
    auto heading = std::make_shared<Label>(Rect{12, 0, panelWidth - 24, 44});
    heading->setText("送信先メールアドレス");
    heading->setTextColor(Color::white());
    screen.vwHeader->addSubview(heading);
    view->addSubview(screen.vwHeader);

    screen.vwContent = std::make_shared<View>(Rect{panelX, 64, panelWidth, 300});
    screen.vwContent->setBackgroundColor(Color::white());
    view->addSubview(screen.vwContent);
    std::shared_ptr<TextField>* fields[] = {&screen.textField1, &screen.textField2,
                                            &screen.textField3};
    for (int i = 0; i < 3; ++i) {
        // Rows are 72 apart, with the field 24 below its label and 40 tall, so the third field
        // (top 156) ends at 220, above the buttons at 236.
        const double top = 12 + i * 72;
        auto label = std::make_shared<Label>(Rect{16, top, panelWidth - 32, 22});
        label->setText(kFieldLabels[i]);
        label->setFont(Font::system(15));
        screen.vwContent->addSubview(label);
        auto field = std::make_shared<TextField>(Rect{16, top + 24, panelWidth - 32, 40});
        field->setPlaceholder("メールアドレス");
        screen.vwContent->addSubview(field);
        *fields[i] = field;
    }

    // Two buttons share the row with 16 margins and a 16 gap: panelWidth 335 gives 143.5 each, and
    // the second starts at 175.5.
    const double buttonWidth = (panelWidth - 48) / 2;
    screen.buttonUpdate = std::make_shared<Button>(Rect{16, 236, buttonWidth, 48});
    screen.buttonUpdate->setTitle("更新");
    screen.buttonTestMail = std::make_shared<Button>(Rect{32 + buttonWidth, 236, buttonWidth, 48});
    screen.buttonTestMail->setTitle("テストメール送信");
    for (const auto& button : {screen.buttonUpdate, screen.buttonTestMail}) {
        button->setBackgroundColor(Color::rgba(0.2, 0.4, 0.7));
        button->setTitleColor(Color::white());
        button->layer().setCornerRadius(8);
        screen.vwContent->addSubview(button);
    }
    // The action holds the screen weakly, so the button, owned by the screen, does not keep it
    // alive; the test-mail button gets no action here.
    std::weak_ptr<RecipientListViewController> weak =
        screen.sharedSelf<RecipientListViewController>();
    screen.buttonUpdate->addAction(ControlEvent::touchUpInside, [weak](Control& sender) {
        if (auto self = weak.lock()) self->onButtonUpdate(sender);
    });
    return view;
}

void RecipientListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setTitle(title_);
    if (vwHeader) {
        vwHeader->layer().setCornerRadius(10.0);
        // Only the header's top corners are rounded; its lower edge stays square where it meets
        // the content panel.
        vwHeader->layer().setMaskedCorners(CornerMask::minXMinY | CornerMask::maxXMinY);
    }
    if (vwContent) {
        vwContent->layer().setCornerRadius(10.0);
        vwContent->layer().setBorderWidth(1.0);
        vwContent->layer().setBorderColor(Color::darkGray());
    }
}

void RecipientListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // Reloads on every appearance, so stored addresses replace unsaved edits in the fields; a
    // missing or unreadable record leaves the fields as they are.
    loadMails();
}

void RecipientListViewController::loadMails() {
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    auto stored = delegate->context().standardUserDefaults().string(storedKey_);
    if (!stored) {
        Console::writeLine("no data");
        return;
    }
    Console::writeLine("jsonString:" + *stored);
    auto mails = Mails::decode(*stored);
    if (!mails) return;
    if (textField1) textField1->setText(mails->mail1);
    if (textField2) textField2->setText(mails->mail2);
    if (textField3) textField3->setText(mails->mail3);
}

// True means failure, so callers go on only on false. Empty fields pass, so an all-empty list is
// valid, and checking stops at the first invalid field, whose alert alone shows.
bool RecipientListViewController::checkMailAddress() {
    const std::shared_ptr<TextField>* fields[] = {&textField1, &textField2, &textField3};
    for (int i = 0; i < 3; ++i) {
        std::string text = textOf(*fields[i]);
        if (text.empty()) continue;
        if (!platform::RegularExpression::wholeTextMatches(kMailAddressPattern, text)) {
            showAlert("Error", kRecipientMessages[i]);
            return true;
        }
    }
    return false;
}

void RecipientListViewController::updateMails() {
    if (checkMailAddress()) return;
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    // Empty fields go to the subclass's form as empty strings.
    std::string text = storedForm({textOf(textField1), textOf(textField2), textOf(textField3)});
    Console::writeLine(text);
    // On a failed store the error's text is shown instead of the confirmation.
    if (auto stored = storeSettings(delegate->context(), {{storedKey_, text}}); !stored) {
        showAlert("Error", stored.error().description);
        return;
    }
    showAlert("", "更新しました。");
}

void RecipientListViewController::onButtonUpdate(Control&) { updateMails(); }

void RecipientListViewController::sendTestMail(const std::shared_ptr<Button>& button) {
    if (!button) return;
    // Validation comes before disabling, so a rejected address leaves the button usable.
    if (checkMailAddress()) return;
    button->setEnabled(false);

    auto delegate = AppDelegate::shared();
    if (!delegate) {
        // Each early return after the button is disabled goes through showSettingsFailure, which
        // enables it again.
        showSettingsFailure(*button);
        return;
    }
    AppContext& context = delegate->context();
    auto account = readTestMailAccount(context.standardUserDefaults());
    if (!account) {
        showSettingsFailure(*button);
        return;
    }

    auto progress = std::make_shared<AlertController>("", "Please wait...");
    auto indicator =
        std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::gray, Rect{10, 5, 50, 50});
    indicator->setHidesWhenStopped(true);
    indicator->startAnimating();
    progress->view()->addSubview(indicator);
    present(progress, true);

    std::string password = loadSmtpPassword(context);
    std::string subject = makeVendorTimestampId(context);
    auto session = makeTestMailSession(*account, std::move(password), context.settings());
    // Recipients are the fields' texts at the press, not the stored list, so unsaved edits receive
    // the test mail.
    auto data = testMailData(account->mailAddress,
                             {textOf(textField1), textOf(textField2), textOf(textField3)}, subject,
                             testMailBody_);
    // The completion holds the screen and the button strongly, so both outlive the send even if
    // the screen is left meanwhile.
    auto self = sharedSelf<RecipientListViewController>();
    session->sendOperationWithData(std::move(data))
        ->start([self, button](const std::optional<platform::mail::MailError>& error) {
            if (self) self->testMailCompleted(error, *button);
        });
}

void RecipientListViewController::testMailCompleted(
    const std::optional<platform::mail::MailError>& error, Button& button) {
    // On either outcome the progress alert is dismissed before the result alert is presented.
    dismiss(false);
    button.setEnabled(true);
    if (error) {
        showAlert("Error", "メール送信に失敗しました。");
        platform::SystemLog::write("Error sending email: " + error->description);
    } else {
        showAlert("", "正常にメールを送信しました。");
        platform::SystemLog::write("Successfully sent email!");
    }
}

void RecipientListViewController::showSettingsFailure(Button& button) {
    showAlert("Error", "メール設定 > 電子メール設定 をしてください。");
    button.setEnabled(true);
}

// A single OK action with no handler: the alert only closes.
void RecipientListViewController::showAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<AlertController>(title, message, AlertControllerStyle::alert);
    alert->addAction(std::make_shared<AlertAction>("OK", AlertActionStyle::defaultStyle));
    present(alert, true);
}

}  // namespace breathward
