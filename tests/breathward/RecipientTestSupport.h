#pragma once
// What the tests of the two recipient screens share: the screens by kind, a
// person's typing and tapping on them, and the alerts they show.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ScreenTestSupport.h"
#include "breathward/AlertSettingViewController.h"
#include "breathward/MailSupport.h"
#include "breathward/PasswordCipher.h"
#include "breathward/ScanMailSettingViewController.h"

namespace breathward::test {

struct RecipientScreenKind {
    const char* identifier;  // storyboard identifier, also the stored key
    const char* title;
    const char* testMailBody;
};

inline const RecipientScreenKind kAlertScreen{"AlertSetting", "アラートメール送信先",
                                              "Hello World, this is a test message! from Alert"};
inline const RecipientScreenKind kScanMailScreen{"ScanMailSetting", "測定メール設定",
                                                 "Hello World, this is a test message! from Scan"};
inline const RecipientScreenKind kRecipientScreens[] = {kAlertScreen, kScanMailScreen};

inline void PrintTo(const RecipientScreenKind& kind, std::ostream* out) { *out << kind.identifier; }

inline const ShownAlert kUpdatedAlert{"", "更新しました。", {"OK"}};
inline const ShownAlert kSettingsFailureAlert =
    errorAlert("メール設定 > 電子メール設定 をしてください。");
inline const ShownAlert kSendFailedAlert = errorAlert("メール送信に失敗しました。");
inline const ShownAlert kSentAlert{"", "正常にメールを送信しました。", {"OK"}};
inline const ShownAlert kProgressAlert{"", "Please wait...", {}};

class RecipientScreenTest : public ScreenTest {
protected:
    // Launches the application and pushes the screen as the mail menu does
    // (which shows the navigation bar that the home page hides).
    std::shared_ptr<RecipientListViewController> openScreen(const RecipientScreenKind& kind) {
        if (!delegate) launch();
        port.navigationController()->setNavigationBarHidden(false, false);
        auto screen = pushScene<RecipientListViewController>(kind.identifier);
        clearConsole();
        return screen;
    }
    // Presses the front alert's "OK" and runs past its dismissal.
    void pressOK() {
        auto pressed = port.pressAlertButton("OK");
        ASSERT_TRUE(pressed) << pressed.error().description;
        runPastTransition();
    }

    // Replaces a field's text as a person would: clears it, then types.
    void enter(platform::ui::TextField& field, const std::string& text) {
        if (!field.text().empty()) {
            auto deleted = port.deleteBackward(field, field.length());
            ASSERT_TRUE(deleted) << deleted.error().description;
        }
        if (text.empty()) return;
        auto typed = port.typeText(field, text);
        ASSERT_TRUE(typed) << typed.error().description;
    }
    void enterAll(RecipientListViewController& screen, const std::string& mail1,
                  const std::string& mail2, const std::string& mail3) {
        enter(*screen.textField1, mail1);
        enter(*screen.textField2, mail2);
        enter(*screen.textField3, mail3);
    }
    std::vector<std::string> fieldTexts(const RecipientListViewController& screen) const {
        return {screen.textField1->text(), screen.textField2->text(), screen.textField3->text()};
    }

    void tap(platform::ui::View& view) {
        auto tapped = port.tap(view);
        ASSERT_TRUE(tapped) << tapped.error().description;
    }

    // The SMTP account as the SMTP settings screen stores it, and the password enciphered.
    void storeSmtpAccount(const MailSetting& setting) {
        defaults().set(kSmtpMailSettingKey, setting.encode());
    }
    void storePassword(const std::string& password) {
        const auto& settings = appContext->settings();
        auto stored =
            aesEncryptToBase64(settings.passwordCipherKey, settings.passwordCipherIv, password);
        ASSERT_TRUE(stored);
        defaults().set(kPasswordSettingKey, *stored);
    }

    // Presentations (alerts among them) since the test began.
    int presentations() const {
        int count = 0;
        for (const auto& record : port.transitions())
            if (record.kind == platform::ui::Transition::Kind::present) ++count;
        return count;
    }
};

}  // namespace breathward::test
