#include <gtest/gtest.h>

#include "HistoryTestSupport.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;
using platform::dateFromSecondsSince1970;
using Rows = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

namespace {

// 2019-04-03 00:05:07 UTC: 09:05:07 on a device nine hours ahead.
const platform::Date kApril3 = dateFromSecondsSince1970(1554249907);
// 2019-04-02 10:00:00 UTC.
const platform::Date kApril2 = dateFromSecondsSince1970(1554199200);

class HistoryTest : public HistoryScreenTest {
protected:
    void SetUp() override {
        HistoryScreenTest::SetUp();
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
        if (!background) return nullptr;
        for (const auto& view : background->subviews()) {
            if (auto label = std::dynamic_pointer_cast<Label>(view)) return label;
        }
        return nullptr;
    }
    void expectEmptyMessage() {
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
    EXPECT_TRUE(history->tableView->offersSwipeToDelete());
    EXPECT_TRUE(consoleLines().empty());
}

TEST_F(HistoryTest, RecordsAreListedNewestFirstWithTheirDatesAndUndatedOnesLast) {
    launchWithStandIns();
    addRecord(kApril2);
    addRecord(std::nullopt);
    addRecord(kApril3);
    history = openHistory();
    ASSERT_NE(history, nullptr);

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
    for (const Case& c : {
             Case{"Asia/Tokyo", "2019年04月03日 09時05分07秒 +0900"},
             Case{"UTC", "2019年04月03日 00時05分07秒 +0000"},
             // Summer time, and the day before.
             Case{"America/New_York", "2019年04月02日 20時05分07秒 -0400"},
             Case{"Asia/Kolkata", "2019年04月03日 05時35分07秒 +0530"},
         }) {
        SCOPED_TRACE(c.zone);
        ASSERT_TRUE(platform::DateFormatter::setDeviceTimeZone(c.zone));
        if (!delegate) {
            launchWithStandIns();
            addRecord(kApril3);
        }
        history = openHistory();
        ASSERT_NE(history, nullptr);
        EXPECT_EQ(shownRows(*history), (Rows{{"Date:", c.text}}));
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

    ASSERT_TRUE(port.swipeToDelete(*history->tableView, {0, 0}));
    EXPECT_EQ(shownRows(*history), (Rows{{"Date:", "2019年04月02日 19時00分00秒 +0900"}}));
    EXPECT_FALSE(viewContext().hasChanges()) << "the delete is saved";
    auto stored = storedRecords();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].created_at(), kApril2);

    // Edits other than a delete change nothing.
    EXPECT_TRUE(history->tableView->commitEditing(EditingStyle::insertion, {0, 0}));
    EXPECT_EQ(storedRecords().size(), 1u);

    ASSERT_TRUE(port.swipeToDelete(*history->tableView, {0, 0}));
    EXPECT_TRUE(storedRecords().empty());
    expectEmptyMessage();
    EXPECT_TRUE(consoleLines().empty());
}

TEST_F(HistoryTest, EveryAppearanceFetchesAgain) {
    open();
    ASSERT_EQ(history->tableView->numberOfRows(0), 0);
    auto footer = footerOf(*history);
    ASSERT_NE(footer, nullptr);
    ASSERT_TRUE(port.tap(*footer->btn3));
    runPastTransition();
    ASSERT_EQ(stackNames(), (Names{"Home", "History", "ProfEdit"}));

    addRecord(kApril3);
    ASSERT_TRUE(port.tapBackButton());
    runPastTransition();
    EXPECT_EQ(shownRows(*history), (Rows{{"Date:", "2019年04月03日 09時05分07秒 +0900"}}));

    // Back home and in again: a new list, fetched afresh.
    addRecord(kApril2);
    ASSERT_TRUE(port.tapBackButton());
    runPastTransition();
    history = openHistory();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->tableView->numberOfRows(0), 2);
}

// ---- The footer below the list ----

namespace {

struct FooterCase {
    const char* name;
    int button;  // 1...5
    const char* title;
    Names stack;
};

class FooterRoutes : public HistoryTest, public ::testing::WithParamInterface<FooterCase> {};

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
    EXPECT_EQ(stackNames(), c.stack);
}

INSTANTIATE_TEST_SUITE_P(
    Footer, FooterRoutes,
    ::testing::Values(
        FooterCase{"home", 1, "ホーム", {"Home"}},
        FooterCase{"scan", 2, "測定", {"Home", "History", "Scan"}},
        FooterCase{"profile_editor", 3, "ユーザー登録", {"Home", "History", "ProfEdit"}},
        FooterCase{"mail_settings", 4, "メール設定", {"Home", "History", "MailSetting"}},
        FooterCase{"settings_from_home", 5, "設定", {"Home", "Setting"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryTest, TheFooterSitsBelowTheListAtTheBottomOfTheScreen) {
    open();
    auto footer = footerOf(*history);
    ASSERT_NE(footer, nullptr);
    Rect bounds = history->view()->bounds();
    // The bar that came back took its height off the screen's view.
    EXPECT_EQ(footer->frame(), Rect(0, bounds.height() - MyFooterView::kHeight, bounds.width(),
                                    MyFooterView::kHeight));
    EXPECT_EQ(history->tableView->frame().maxY(), footer->frame().minY());
    EXPECT_TRUE(port.isOnScreen(*footer->btn5));
}

TEST_F(HistoryTest, AFooterMadeInCodeShowsTheNibAtItsSizeAndFollowsItsSize) {
    launch();
    auto footer = std::make_shared<MyFooterView>(Rect{0, 0, 320, 50});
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
    EXPECT_EQ(content->frame(), Rect(0, 0, 800, 80));
    // Side by side, in order, of one width, filling the bar.
    const double width = buttons[0]->frame().width();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        Rect frame = buttons[i]->frame();
        EXPECT_NEAR(frame.width(), width, 1e-9) << "button " << i + 1;
        EXPECT_NEAR(frame.midX(), 800.0 / 5 * (i + 0.5), 1e-9) << "button " << i + 1;
        EXPECT_GT(frame.height(), 50) << "button " << i + 1;
    }
}

TEST_F(HistoryTest, AFooterWithoutItsNibStaysEmpty) {
    // Before launch the application has registered no nibs.
    auto footer = std::make_shared<MyFooterView>(Rect{0, 0, 320, 50});
    EXPECT_TRUE(footer->subviews().empty());
    EXPECT_EQ(footer->btn1, nullptr);
    EXPECT_EQ(footer->btn5, nullptr);
}
