#pragma once
// What the tests of the settings page, the mail settings menu and the SMTP
// screen share: sample values that come from the settings file, the stack by
// screen names, the alert that shows, and the stored password deciphered.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ScreenTestSupport.h"
#include "breathward/MailSettingViewController.h"
#include "breathward/PasswordCipher.h"
#include "breathward/SettingViewController.h"
#include "breathward/SmtpSettingViewController.h"

namespace breathward::test {

// A cipher key of 5 bytes, with which no AES cipher can be made.
inline constexpr const char* kUnusableCipherSettings =
    "password_cipher_key = short\npassword_cipher_iv = 0123456789abcdef\n";

inline ShownAlert doneAlert(std::string message) { return {"", std::move(message), {"OK"}}; }

class SettingsTest : public ScreenTest {
protected:
    std::string settingsText() const override {
        return "sample_sender_address = kiosk@mail.test\n"
               "sample_smtp_host = relay.mail.test\n"
               "sample_password_placeholder = xxxxxx\n"
               "sample_recipient_1 = first@mail.test\n"
               "sample_recipient_2 = second@mail.test\n"
               "sample_recipient_3 = third@mail.test\n";
    }

    // Launches, with stand-ins for the screens of other parts of the application.
    void launchWithStandIns() {
        launch();
        for (const char* identifier :
             {"Camera", "History", "UserRegistration", "AlertSetting", "ScanMailSetting"}) {
            registerStandIn(identifier);
        }
        clearConsole();
    }

    // The home page's settings link, as a person opens the settings page.
    std::shared_ptr<SettingViewController> openSettingsPage() {
        followLink(*homeScreen()->webView, "brw.app://setting");
        auto setting = topScreen<SettingViewController>();
        EXPECT_NE(setting, nullptr);
        return setting;
    }

    std::vector<std::string> stackNames() const {
        std::vector<std::string> names;
        for (const auto& screen : stack()) {
            if (std::dynamic_pointer_cast<HomeViewController>(screen)) {
                names.push_back("Home");
            } else if (std::dynamic_pointer_cast<SettingViewController>(screen)) {
                names.push_back("Setting");
            } else if (std::dynamic_pointer_cast<MailSettingViewController>(screen)) {
                names.push_back("MailSetting");
            } else if (std::dynamic_pointer_cast<SmtpSettingViewController>(screen)) {
                names.push_back("SmtpSetting");
            } else if (auto standIn = std::dynamic_pointer_cast<StandInScreen>(screen)) {
                names.push_back(standIn->identifier);
            } else {
                names.push_back("?");
            }
        }
        return names;
    }

    std::optional<std::string> stored(const std::string& key) { return defaults().string(key); }

    std::optional<std::string> encipher(const std::string& password) const {
        const auto& settings = appContext->settings();
        return aesEncryptToBase64(settings.passwordCipherKey, settings.passwordCipherIv, password);
    }
    // The stored password in clear; none when nothing is stored or it does not decipher.
    std::optional<std::string> storedPassword() {
        auto text = stored("PasswordSetting");
        if (!text) return std::nullopt;
        const auto& settings = appContext->settings();
        return aesDecryptBase64(settings.passwordCipherKey, settings.passwordCipherIv, *text);
    }

    // No console line holds the password, in clear or enciphered.
    void expectNotOnConsole(const std::string& password) {
        auto enciphered = encipher(password);
        ASSERT_TRUE(enciphered);
        for (const auto& line : consoleLines()) {
            EXPECT_EQ(line.find(password), std::string::npos) << line;
            EXPECT_EQ(line.find(*enciphered), std::string::npos) << line;
        }
    }
};

}  // namespace breathward::test
