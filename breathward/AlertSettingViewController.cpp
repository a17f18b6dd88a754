/*
 * The alert-recipient screen. The constructor hands the base class its heading, the storage key
 * kAlertSettingKey and the test message. storedForm writes the three addresses as pretty-printed
 * JSON under "mail1" to "mail3". makeAlertSettingScene builds the view and wires the test-mail
 * button to the screen.
 */
#include "breathward/AlertSettingViewController.h"

#include "platform/foundation/Json.h"

namespace breathward {

using namespace platform::ui;

AlertSettingViewController::AlertSettingViewController()
    : RecipientListViewController("アラートメール送信先", kAlertSettingKey,
                                  "Hello World, this is a test message! from Alert") {}

std::string AlertSettingViewController::storedForm(const Mails& mails) const {
    return platform::json::writePretty(
        {{"mail1", mails.mail1}, {"mail2", mails.mail2}, {"mail3", mails.mail3}});
}

void AlertSettingViewController::onButtunTestMail(Control& sender) {
    sendTestMail(sender.sharedSelf<Button>());
}

std::shared_ptr<AlertSettingViewController> makeAlertSettingScene() {
    auto screen = std::make_shared<AlertSettingViewController>();
    screen->setViewBuilder([](ViewController& controller) {
        // The cast holds because this builder is only installed on an AlertSettingViewController,
        // just above.
        auto& self = static_cast<AlertSettingViewController&>(controller);
        auto view = AlertSettingViewController::buildView(self);
        // The screen owns its button and the button owns this action, so a strong capture would
        // keep the screen alive for ever.
        std::weak_ptr<AlertSettingViewController> weak =
            self.sharedSelf<AlertSettingViewController>();
        self.buttonTestMail->addAction(ControlEvent::touchUpInside, [weak](Control& sender) {
            if (auto screen = weak.lock()) screen->onButtunTestMail(sender);
        });
        return view;
    });
    return screen;
}

}  // namespace breathward
