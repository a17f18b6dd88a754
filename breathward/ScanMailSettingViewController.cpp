/*
 * Sets up the recipient-list screen for the measurement mails with its title, its settings key and
 * its test message, and stores the recipients in their own encode() form. The scene maker builds
 * the base view first and then wires the test-mail button through a weak pointer, so the button
 * never keeps the screen alive.
 */
#include "breathward/ScanMailSettingViewController.h"

namespace breathward {

using namespace platform::ui;

ScanMailSettingViewController::ScanMailSettingViewController()
    : RecipientListViewController("測定メール設定", kScanMailSettingKey,
                                  "Hello World, this is a test message! from Scan") {}

std::string ScanMailSettingViewController::storedForm(const Mails& mails) const {
    return mails.encode();
}

void ScanMailSettingViewController::onButtonSendTestMail(Control& sender) {
    sendTestMail(sender.sharedSelf<Button>());
}

std::shared_ptr<ScanMailSettingViewController> makeScanMailSettingScene() {
    auto screen = std::make_shared<ScanMailSettingViewController>();
    screen->setViewBuilder([](ViewController& controller) {
        auto& self = static_cast<ScanMailSettingViewController&>(controller);
        auto view = ScanMailSettingViewController::buildView(self);
        std::weak_ptr<ScanMailSettingViewController> weak =
            self.sharedSelf<ScanMailSettingViewController>();
        self.buttonTestMail->addAction(ControlEvent::touchUpInside, [weak](Control& sender) {
            if (auto screen = weak.lock()) screen->onButtonSendTestMail(sender);
        });
        return view;
    });
    return screen;
}

}  // namespace breathward
