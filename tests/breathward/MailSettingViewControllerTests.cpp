/*
 * Checks the mail settings menu pushed above Home: its title, the framed style of its three
 * buttons, the screen each button pushes, the navigation bar it shows again on return, and that
 * the buttons do nothing when the menu is presented outside a navigation stack.
 */
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;
using Names = std::vector<std::string>;

namespace {

class MailMenuTest : public SettingsTest {
protected:
    // Pushes the MailSetting scene above the home screen and keeps it in menu for the tests.
    void openMenu() {
        launchWithStandIns();
        menu = pushScene<MailSettingViewController>("MailSetting");
        ASSERT_NE(menu, nullptr);
    }
    std::shared_ptr<MailSettingViewController> menu;
};

}  // namespace

TEST_F(MailMenuTest, ShowsItsTitleTheBarAndThreeFramedButtons) {
    openMenu();
    EXPECT_EQ(menu->title(), "メール設定");
    EXPECT_TRUE(menu->prefersStatusBarHidden());
    EXPECT_FALSE(port.navigationController()->isNavigationBarHidden());
    EXPECT_EQ(port.navigationController()->navigationBar().title(), "メール設定");
    for (const auto& button : {menu->buttonEmail, menu->buttonAlert, menu->buttonEmailCheck}) {
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(port.isOnScreen(*button));
        EXPECT_FALSE(button->title().empty());
        EXPECT_EQ(button->backgroundColor(), Color::white());
        EXPECT_EQ(button->layer().borderWidth(), 1.0);
        EXPECT_EQ(button->layer().borderColor(), Color::darkGray());
        EXPECT_EQ(button->layer().cornerRadius(), 10.0);
    }
}

TEST_F(MailMenuTest, EachButtonPushesItsScreenAndTheBarShowsAgainOnReturn) {
    openMenu();
    // Member pointers pair each outlet with the scene it must push, so a single loop taps all
    // three buttons.
    const std::pair<std::shared_ptr<Button> MailSettingViewController::*, const char*> cases[] = {
        {&MailSettingViewController::buttonEmail, "SmtpSetting"},
        {&MailSettingViewController::buttonAlert, "AlertSetting"},
        {&MailSettingViewController::buttonEmailCheck, "ScanMailSetting"},
    };
    for (const auto& [outlet, identifier] : cases) {
        SCOPED_TRACE(identifier);
        ASSERT_TRUE(port.tap(*((*menu).*outlet)));
        runPastTransition();
        EXPECT_EQ(stackNames(), (Names{"Home", "MailSetting", identifier}));
        EXPECT_EQ(port.transitions().back().kind, Transition::Kind::push);
        EXPECT_TRUE(port.transitions().back().animated);

        // A screen above may hide the bar; the menu shows it again.
        port.navigationController()->setNavigationBarHidden(true, false);
        // The bar was hidden without animation just before this pop, so the check after it proves
        // the menu itself shows the bar again.
        ASSERT_TRUE(port.navigationController()->popViewController(true));
        runPastTransition();
        EXPECT_EQ(stackNames(), (Names{"Home", "MailSetting"}));
        EXPECT_FALSE(port.navigationController()->isNavigationBarHidden());
    }
}

// The back button pops one screen at a time: first the SMTP screen, then the menu.
TEST_F(MailMenuTest, TheBackButtonLeavesTheSmtpScreenAndTheMenu) {
    openMenu();
    ASSERT_TRUE(port.tap(*menu->buttonEmail));
    runPastTransition();
    ASSERT_TRUE(port.tapBackButton());
    runPastTransition();
    EXPECT_EQ(stackNames(), (Names{"Home", "MailSetting"}));
    ASSERT_TRUE(port.tapBackButton());
    runPastTransition();
    EXPECT_EQ(stackNames(), Names{"Home"});
}

// Presented modally from Home instead of pushed, the menu is outside a navigation stack; tapping
// any button changes neither the stack nor what is presented.
TEST_F(MailMenuTest, OutsideANavigationStackTheButtonsDoNothing) {
    launchWithStandIns();
    auto screen = std::dynamic_pointer_cast<MailSettingViewController>(
        Storyboard("Main").instantiateViewController("MailSetting"));
    ASSERT_NE(screen, nullptr);
    auto home = homeScreen();
    ASSERT_TRUE(home->present(screen, false));
    runFor(0);
    for (const auto& button :
         {screen->buttonEmail, screen->buttonAlert, screen->buttonEmailCheck}) {
        ASSERT_TRUE(port.tap(*button));
        runPastTransition();
        EXPECT_EQ(stackNames(), Names{"Home"});
        EXPECT_EQ(home->presentedViewController(), screen);
        EXPECT_EQ(screen->presentedViewController(), nullptr);
    }
}
