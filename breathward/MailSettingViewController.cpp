/*
 * Builds the mail settings menu and routes its buttons. The view builder lays out three buttons
 * from a table of outlet, title and action, stores each button in its outlet and wires its tap
 * through a weak reference. viewDidLoad later styles whichever outlets were set, and each action
 * pushes its scene, animated, onto the same stack.
 */
#include "breathward/MailSettingViewController.h"

#include <algorithm>

#include "breathward/SceneNavigation.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

namespace breathward {

using namespace platform::ui;

namespace {

constexpr double kButtonMaxWidth = 480;
constexpr double kButtonHeight = 72;
constexpr double kMargin = 24;

}  // namespace

std::shared_ptr<MailSettingViewController> makeMailSettingScene() {
    auto screen = std::make_shared<MailSettingViewController>();
    screen->setViewBuilder([](ViewController& controller) {
        auto& menu = static_cast<MailSettingViewController&>(controller);
        auto view = std::make_shared<View>(Screen::main().bounds());
        view->setBackgroundColor(Color::rgba(0.94, 0.94, 0.96));
        Rect bounds = view->bounds();
        // The button width is capped at 480, keeps a 24-point margin on each side and never goes
        // below zero. For example, a 390-wide view gives 342 at x = 24; a 1024-wide view gives 480
        // at x = 272.
        double width = std::min(kButtonMaxWidth, std::max(0.0, bounds.width() - 2 * kMargin));
        double x = (bounds.width() - width) / 2;
        std::weak_ptr<MailSettingViewController> weak =
            menu.sharedSelf<MailSettingViewController>();

        // Each entry ties an outlet's address to its title and action, so the loop can both store
        // and wire each button.
        struct Entry {
            std::shared_ptr<Button>* outlet;
            const char* title;
            void (MailSettingViewController::*action)();
        };
        const Entry entries[] = {
            {&menu.buttonEmail, "SMTPサーバの設定", &MailSettingViewController::onButtonEmail},
            {&menu.buttonAlert, "アラートメール送信先",
             &MailSettingViewController::onButtonAlertMail},
            {&menu.buttonEmailCheck, "測定メール設定",
             &MailSettingViewController::onButtonScanMail},
        };
        // The buttons start at y = 24 and step by 96, giving 24, 120 and 216.
        double y = kMargin;
        for (const auto& entry : entries) {
            auto button = std::make_shared<Button>(Rect{x, y, width, kButtonHeight});
            button->setTitle(entry.title);
            button->setFont(Font::system(22));
            button->setTitleColor(Color::black());
            // The tap locks the menu weakly and calls the entry's member function on it; once the
            // menu is gone, the tap does nothing.
            button->addAction(ControlEvent::touchUpInside, [weak, action = entry.action](Control&) {
                if (auto self = weak.lock()) ((*self).*action)();
            });
            view->addSubview(button);
            *entry.outlet = std::move(button);
            y += kButtonHeight + kMargin;
        }
        return view;
    });
    return screen;
}

void MailSettingViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("メール設定");
    // The loop iterates over copies of the three outlets; unset ones are skipped.
    for (const auto& button : {buttonEmail, buttonAlert, buttonEmailCheck}) {
        if (!button) continue;
        button->setBackgroundColor(Color::white());
        button->layer().setBorderWidth(1.0);
        button->layer().setBorderColor(Color::darkGray());
        button->layer().setCornerRadius(10.0);
    }
}

void MailSettingViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The bar is shown because its back button is the way out of this menu and its screens.
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

void MailSettingViewController::showSmtpSetting() { pushScreen("SmtpSetting"); }

void MailSettingViewController::showAlertSetting() { pushScreen("AlertSetting"); }

void MailSettingViewController::showScanMailSetting() { pushScreen("ScanMailSetting"); }

void MailSettingViewController::pushScreen(const std::string& identifier) {
    // Unlike home's pushScreen, this pushes from anywhere on the stack, not only when this screen
    // is on top.
    pushMainScene(*this, identifier, true, PushFrom::anywhere);
}

}  // namespace breathward
