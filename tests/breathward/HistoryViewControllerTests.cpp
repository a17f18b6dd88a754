#include <gtest/gtest.h>

#include "HistoryTestSupport.h"
#include "breathward/ProfEditViewController.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;
using platform::dateFromSecondsSince1970;
using Rows = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;
using Lines = std::vector<std::string>;

namespace {

// 2019-04-03 00:05:07 UTC: 09:05:07 on a device nine hours ahead.
const platform::Date kApril3 = dateFromSecondsSince1970(1554249907);
// 2019-04-02 10:00:00 UTC.
const platform::Date kApril2 = dateFromSecondsSince1970(1554199200);

class HistoryTest : public HistoryScreenTest {
protected:
    void SetUp() override {
        HistoryScreenTest::SetUp();
        // Every expected date text below assumes +0900, so the zone is fixed here before the test
        // body runs; the time-zone test then changes it per case.
        platform::DateFormatter::setDeviceTimeZone("Asia/Tokyo");
    }
    void open() {
        launchWithStandIns();
        history = openHistory();
        ASSERT_NE(history, nullptr);
        clearConsole();
    }
    // The label of the empty message, when the table shows one.
    std::shared_ptr<Label> emptyMessage() const {
        auto background = history->tableView->backgroundView();
        // A null background means no message is shown, which is what the records test expects once
        // rows are present.
        if (!background) return nullptr;
        for (const auto& view : background->subviews()) {
            if (auto label = std::dynamic_pointer_cast<Label>(view)) return label;
        }
        return nullptr;
    }
    void expectEmptyMessage() {
        // These hold together only in the empty state: no rows, no separators, and a white
        // background sized to the table, with the label centred on the screen's view rather than
        // on the table.
        EXPECT_EQ(history->tableView->numberOfRows(0), 0);
        EXPECT_EQ(history->tableView->separatorStyle(), SeparatorStyle::none);
        auto background = history->tableView->backgroundView();
        ASSERT_NE(background, nullptr);
        EXPECT_EQ(background->backgroundColor(), Color::white());
        EXPECT_EQ(background->frame().size, history->tableView->bounds().size);
        auto label = emptyMessage();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(port.isOnScreen(*label));
        EXPECT_EQ(port.shownText(*label), "データはありません。");
        EXPECT_EQ(label->textAlignment(), TextAlignment::center);
        EXPECT_EQ(label->font().size(), 28);
        EXPECT_EQ(label->frame().size, (Size{350, 250}));
        EXPECT_EQ(label->center(), history->view()->center());
    }

    // Taps the footer's profile-editor button; the editor presented over the
    // list in a navigation stack of its own, if that is what shows.
    std::shared_ptr<ProfEditViewController> openEditorFromFooter() {
        auto footer = footerOf(*history);
        // Without a footer or its btn3, the tap below would have nothing to act on, so both are
        // checked first and the caller gets nullptr.
        if (!footer || !footer->btn3) {
            ADD_FAILURE() << "the list has no footer with a third button";
            return nullptr;
        }
        EXPECT_EQ(port.shownText(*footer->btn3), "ユーザー登録");
        auto tapped = port.tap(*footer->btn3);
        // The tap result carries an error description on failure; printing it makes a failed tap
        // explain itself.
        EXPECT_TRUE(tapped) << (tapped ? "" : tapped.error().description);
        runPastTransition();
        auto presented =
            std::dynamic_pointer_cast<NavigationController>(history->presentedViewController());
        // Anything but a navigation controller holding exactly one screen counts as the wrong
        // presentation; the caller's ASSERT_NE then reports it.
        if (!presented || presented->viewControllers().size() != 1) return nullptr;
        return std::dynamic_pointer_cast<ProfEditViewController>(
            presented->viewControllers().front());
    }
    static std::shared_ptr<Button> closeButtonOf(const ProfEditViewController& editor) {
        // The close button is taken as the first Button in the editor's header; a header with none
        // gives nullptr.
        if (!editor.vwHeader) return nullptr;
        for (const auto& view : editor.vwHeader->subviews()) {
            if (auto button = std::dynamic_pointer_cast<Button>(view)) return button;
        }
        return nullptr;
    }

    // Set by open() or by tests that call openHistory() themselves, and replaced each time the
    // list is reopened.
    std::shared_ptr<HistoryViewController> history;
};

}  // namespace

TEST_F(HistoryTest, AnEmptyStoreShowsTheCentredMessageOnWhiteWithoutSeparators) {
    open();
    EXPECT_EQ(history->title(), "測定履歴");
    EXPECT_TRUE(history->prefersStatusBarHidden());
    // The home page hides the bar; the list shows it again, with the way back.
    auto navigation = port.navigationController();
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_EQ(navigation->navigationBar().title(), "測定履歴");
    EXPECT_TRUE(navigation->navigationBar().showsBackButton());
    expectEmptyMessage();
    // Swipe-to-delete is offered even while there are no rows.
    EXPECT_TRUE(history->tableView->offersSwipeToDelete());
    EXPECT_TRUE(consoleLines().empty());
}

TEST_F(HistoryTest, RecordsAreListedNewestFirstWithTheirDatesAndUndatedOnesLast) {
    launchWithStandIns();
    // Records are saved out of order and one without a date, so the order shown must come from the
    // fetch, not from insertion.
    addRecord(kApril2);
    addRecord(std::nullopt);
    addRecord(kApril3);
    history = openHistory();
    ASSERT_NE(history, nullptr);

    // kApril2 is 10:00:00 UTC, which shows as 19:00:00 at +0900; the undated record still gets a
    // row, with an empty value, and sorts last.
    EXPECT_EQ(shownRows(*history), (Rows{{"Date:", "2019年04月03日 09時05分07秒 +0900"},
                                         {"Date:", "2019年04月02日 19時00分00秒 +0900"},
                                         {"Date:", ""}}));
    EXPECT_EQ(history->tableView->separatorStyle(), SeparatorStyle::singleLine);
    EXPECT_EQ(history->tableView->backgroundView(), nullptr);
    for (const auto& cell : history->tableView->visibleCells()) {
        EXPECT_TRUE(port.isOnScreen(*cell));
    }
}

TEST_F(HistoryTest, TheDateShowsInTheDevicesTimeZoneWithItsOffset) {
    struct Case {
        const char* zone;
        const char* text;
    };
    // Worked offsets for 00:05:07 UTC: New York at -0400 gives 20:05:07 on 2 April, and Kolkata at
    // +0530 gives 05:35:07.
    for (const Case& c : {
             Case{"Asia/Tokyo", "2019年04月03日 09時05分07秒 +0900"},
             Case{"UTC", "2019年04月03日 00時05分07秒 +0000"},
             // Summer time, and the day before.
             Case{"America/New_York", "2019年04月02日 20時05分07秒 -0400"},
             Case{"Asia/Kolkata", "2019年04月03日 05時35分07秒 +0530"},
         }) {
        SCOPED_TRACE(c.zone);
        ASSERT_TRUE(platform::DateFormatter::setDeviceTimeZone(c.zone));
        // Only the first pass launches and saves the record; later passes reopen the same list
        // from home, so the new zone must be picked up each time the list opens.
        if (!delegate) {
            launchWithStandIns();
            addRecord(kApril3);
        }
        history = openHistory();
        ASSERT_NE(history, nullptr);
        EXPECT_EQ(shownRows(*history), (Rows{{"Date:", c.text}}));
        // Going back home is what lets the next pass follow the history link again.
        ASSERT_TRUE(port.tapBackButton());
        runPastTransition();
    }
}

TEST_F(HistoryTest, ASwipeDeletesTheRecordFromTheStoreAndTheLastDeleteBringsTheMessageBack) {
    launchWithStandIns();
    addRecord(kApril2);
    addRecord(kApril3);
    history = openHistory();
    ASSERT_NE(history, nullptr);
    clearConsole();

    // Row 0 is the newest record, kApril3, so kApril2 is the one left.
    ASSERT_TRUE(port.swipeToDelete(*history->tableView, {0, 0}));
    EXPECT_EQ(shownRows(*history), (Rows{{"Date:", "2019年04月02日 19時00分00秒 +0900"}}));
    // No pending changes shows the delete was saved, not only removed from the context.
    EXPECT_FALSE(viewContext().hasChanges()) << "the delete is saved";
    auto stored = storedRecords();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].created_at(), kApril2);

    // Edits other than a delete change nothing.
    EXPECT_TRUE(history->tableView->commitEditing(EditingStyle::insertion, {0, 0}));
    EXPECT_EQ(storedRecords().size(), 1u);

    // Deleting the last row must switch the table back to the full empty state, message included.
    ASSERT_TRUE(port.swipeToDelete(*history->tableView, {0, 0}));
    EXPECT_TRUE(storedRecords().empty());
    expectEmptyMessage();
    EXPECT_TRUE(consoleLines().empty());
}

TEST_F(HistoryTest, EveryAppearanceFetchesAgain) {
    open();
    ASSERT_EQ(history->tableView->numberOfRows(0), 0);
    // The profile editor over the list, and closed again.
    auto editor = openEditorFromFooter();
    ASSERT_NE(editor, nullptr);
    // The record is saved while the editor covers the list, so it can show after closing only if
    // the list fetches again when it reappears.
    addRecord(kApril3);
    auto close = closeButtonOf(*editor);
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(port.tap(*close));
    runPastTransition();
    ASSERT_EQ(history->presentedViewController(), nullptr);
    EXPECT_EQ(shownRows(*history), (Rows{{"Date:", "2019年04月03日 09時05分07秒 +0900"}}));

    // Back home and in again: a new list, fetched afresh.
    addRecord(kApril2);
    // kApril2 is checked only in the list opened afresh below, not in the one still showing.
    ASSERT_TRUE(port.tapBackButton());
    runPastTransition();
    history = openHistory();
    ASSERT_NE(history, nullptr);
    // Two rows: kApril3, saved under the editor, and kApril2, saved just before leaving.
    EXPECT_EQ(history->tableView->numberOfRows(0), 2);
}

TEST_F(HistoryTest, ADamagedStoreOpensAsAnEmptyListAndKeepsWhatIsSavedNext) {
    const std::string store = homePath() + "/Library/Application Support/breathward.sqlite";
    // A 4096-byte file of one repeated byte is put where the store lives before launch.
    writeFile(store, std::string(4096, '\x5a'));
    launchWithStandIns();
    // The console is cleared after launch, yet the damage report is still expected after the link
    // line, so it is logged when the list first reaches the store.
    clearConsole();
    history = openHistory();
    ASSERT_NE(history, nullptr);
    expectEmptyMessage();
    EXPECT_EQ(consoleLines(), (Lines{"link:brw.app://history",
                                     "PersistentContainer: the store file " + store +
                                         " is damaged (file is not a database); it was kept as " +
                                         store + ".damaged and a new store begins"}));
    // The damaged file is kept byte for byte under the .damaged name.
    EXPECT_EQ(readFile(store + ".damaged"), std::string(4096, '\x5a'));

    // A record saved after recovery survives a reopen, which shows the new store works.
    addRecord(kApril3);
    ASSERT_TRUE(port.tapBackButton());
    runPastTransition();
    history = openHistory();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(shownRows(*history), (Rows{{"Date:", "2019年04月03日 09時05分07秒 +0900"}}));
}

// ---- The footer below the list ----

namespace {

// name labels each instantiated test; stack is the navigation stack after the tap, bottom to top,
// as stackNames() gives it.
struct FooterCase {
    const char* name;
    int button;  // 1...5
    const char* title;
    Names stack;
};

class FooterRoutes : public HistoryTest, public ::testing::WithParamInterface<FooterCase> {};

// Maps 1 to 5 onto btn1 to btn5; any other number gives nullptr, which the test's ASSERT_NE
// reports.
std::shared_ptr<Button> footerButton(const MyFooterView& footer, int number) {
    switch (number) {
        case 1:
            return footer.btn1;
        case 2:
            return footer.btn2;
        case 3:
            return footer.btn3;
        case 4:
            return footer.btn4;
        case 5:
            return footer.btn5;
    }
    return nullptr;
}

}  // namespace

TEST_P(FooterRoutes, EachButtonLeadsToItsScreen) {
    const auto& c = GetParam();
    open();
    auto footer = footerOf(*history);
    ASSERT_NE(footer, nullptr);
    auto button = footerButton(*footer, c.button);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(port.shownText(*button), c.title);
    ASSERT_TRUE(port.tap(*button));
    runPastTransition();
    // Comparing the whole stack shows whether a button pushes above the list or leaves home with
    // something else on it.
    EXPECT_EQ(stackNames(), c.stack);
}

// Button 3 has no case here because it presents the profile editor instead of changing the stack;
// it has its own test below. Settings leaves only Home and Setting, with the list gone.
INSTANTIATE_TEST_SUITE_P(
    Footer, FooterRoutes,
    ::testing::Values(FooterCase{"home", 1, "ホーム", {"Home"}},
                      FooterCase{"scan", 2, "測定", {"Home", "History", "Scan"}},
                      FooterCase{
                          "mail_settings", 4, "メール設定", {"Home", "History", "MailSetting"}},
                      FooterCase{"settings_from_home", 5, "設定", {"Home", "Setting"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The editor dismisses itself on close and on save, so it comes in a stack of
// its own over the list, where its photo button can push too.
TEST_F(HistoryTest, TheFooterOpensTheProfileEditorOverTheListAndEachWayOutLeadsBack) {
    open();
    auto footer = footerOf(*history);
    ASSERT_NE(footer, nullptr);

    auto editor = openEditorFromFooter();
    ASSERT_NE(editor, nullptr);
    // The presentation is the latest recorded transition, and it is animated.
    EXPECT_TRUE(port.transitions().back().animated);
    EXPECT_EQ(stackNames(), (Names{"Home", "History"}));
    EXPECT_TRUE(port.isOnScreen(*editor->buttonSave));
    // The editor covers the footer, so btn3 is no longer on screen.
    EXPECT_FALSE(port.isOnScreen(*footer->btn3));

    auto close = closeButtonOf(*editor);
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(port.tap(*close));
    runPastTransition();
    EXPECT_EQ(history->presentedViewController(), nullptr);
    EXPECT_EQ(stackNames(), (Names{"Home", "History"}));
    EXPECT_TRUE(port.isOnScreen(*footer->btn3));

    // Again: the photo button pushes onto the editor's stack, not the list's,
    // and a save leaves for the list.
    editor = openEditorFromFooter();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(port.tap(*editor->buttonPhoto));
    runPastTransition();
    auto own = editor->navigationController();
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->viewControllers().size(), 2u);
    auto camera = std::dynamic_pointer_cast<StandInScreen>(own->viewControllers().back());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->identifier, "Camera");
    EXPECT_EQ(stackNames(), (Names{"Home", "History"}));
    // Popping without animation and running the loop for no time brings the editor back at once,
    // ready for typing.
    own->popViewController(false);
    runFor(0);

    // The three fields are filled before saving; the test then expects a ProfileSetting string in
    // the defaults.
    ASSERT_TRUE(port.typeText(*editor->textfieldEmployeeNumber, "A1"));
    ASSERT_TRUE(port.typeText(*editor->textFieldName, "N"));
    ASSERT_TRUE(port.chooseSegment(*editor->segSex, 0));
    ASSERT_TRUE(port.tap(*editor->buttonSave));
    runPastTransition();
    EXPECT_EQ(history->presentedViewController(), nullptr);
    EXPECT_EQ(stackNames(), (Names{"Home", "History"}));
    EXPECT_TRUE(port.isOnScreen(*footer->btn3));
    EXPECT_TRUE(defaults().string("ProfileSetting").has_value());
}

TEST_F(HistoryTest, TheFooterSitsBelowTheListAtTheBottomOfTheScreen) {
    open();
    auto footer = footerOf(*history);
    ASSERT_NE(footer, nullptr);
    Rect bounds = history->view()->bounds();
    // The bar that came back took its height off the screen's view.
    EXPECT_EQ(footer->frame(), Rect(0, bounds.height() - MyFooterView::kHeight, bounds.width(),
                                    MyFooterView::kHeight));
    // The table ends exactly where the footer starts, so no row lies behind it.
    EXPECT_EQ(history->tableView->frame().maxY(), footer->frame().minY());
    EXPECT_TRUE(port.isOnScreen(*footer->btn5));
}

TEST_F(HistoryTest, AFooterMadeInCodeShowsTheNibAtItsSizeAndFollowsItsSize) {
    // Launch comes first because the footer needs the nib that the application registers; the last
    // test shows the footer without it.
    launch();
    auto footer = std::make_shared<MyFooterView>(Rect{0, 0, 320, 50});
    // The nib adds a single content view, and each of the five buttons sits inside it.
    ASSERT_EQ(footer->subviews().size(), 1u);
    auto content = footer->subviews().front();
    EXPECT_EQ(content->frame(), Rect(0, 0, 320, 50));
    std::vector<std::shared_ptr<Button>> buttons = {footer->btn1, footer->btn2, footer->btn3,
                                                    footer->btn4, footer->btn5};
    for (const auto& button : buttons) {
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->superview(), content.get());
    }

    footer->setFrame({0, 0, 800, 80});
    // Resizing the footer must resize the content view with it, here from 320 by 50 to 800 by 80.
    EXPECT_EQ(content->frame(), Rect(0, 0, 800, 80));
    // Side by side, in order, of one width, filling the bar.
    const double width = buttons[0]->frame().width();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        Rect frame = buttons[i]->frame();
        EXPECT_NEAR(frame.width(), width, 1e-9) << "button " << i + 1;
        // Five equal slots of 800 / 5 = 160 points: button 1 is centred at 80, button 5 at 720.
        EXPECT_NEAR(frame.midX(), 800.0 / 5 * (i + 0.5), 1e-9) << "button " << i + 1;
        // Taller than 50 shows the buttons grew with the new 80-point height.
        EXPECT_GT(frame.height(), 50) << "button " << i + 1;
    }
}

TEST_F(HistoryTest, AFooterWithoutItsNibStaysEmpty) {
    // Before launch the application has registered no nibs.
    auto footer = std::make_shared<MyFooterView>(Rect{0, 0, 320, 50});
    // Without the nib, the view keeps no subviews and its button outlets stay null.
    EXPECT_TRUE(footer->subviews().empty());
    EXPECT_EQ(footer->btn1, nullptr);
    EXPECT_EQ(footer->btn5, nullptr);
}
