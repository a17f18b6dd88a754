/*
 * Checks a TableView that shows a list of texts from a data source. SetUp registers nib
 * "InfoTableViewCell", counting each cell it makes, puts a table into a shown screen and registers
 * that nib under reuse identifier "faCell". The numberOfRows handler switches to a background
 * label and no separators while rows is empty, and back again otherwise. cellForRow dequeues an
 * InfoCell and sets its label from rows. shownRows reads back the label text of the visible cells
 * as the port shows it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "UiTestSupport.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

using namespace platform;
using namespace platform::ui;
using namespace platform::ui::test;

namespace {

// A cell from a nib whose outlet is its value label.
class InfoCell : public TableViewCell {
public:
    std::shared_ptr<Label> labelValue;
    int reuses = 0;
    // Counts prepareForReuse calls, so tests can see which cells were reused.
    void prepareForReuse() override { ++reuses; }
};

// A history-like list: rows of texts, an empty message as background, delete by swipe.
class TableTest : public UiTest {
protected:
    void SetUp() override {
        app.interfaceRegistry().registerNib("InfoTableViewCell", [this](Responder*) {
            ++cellsMade;
            auto cell = std::make_shared<InfoCell>();
            cell->labelValue = std::make_shared<Label>(Rect{0, 0, 200, 44});
            cell->addSubview(cell->labelValue);
            return std::vector<std::shared_ptr<Responder>>{cell};
        });
        list = screen("history");
        showMainWindow(list);
        table = std::make_shared<TableView>(list->view()->bounds());
        list->view()->addSubview(table);
        table->registerNib(Nib("InfoTableViewCell"), "faCell");
        table->dataSource.numberOfRows = [this](TableView& t, int) {
            // Set here because the table asks for the row count on every load and reload, so the
            // empty message follows rows.
            if (rows.empty()) {
                t.setBackgroundView(std::make_shared<Label>(t.bounds()));
                t.setSeparatorStyle(SeparatorStyle::none);
            } else {
                t.setBackgroundView(nullptr);
                t.setSeparatorStyle(SeparatorStyle::singleLine);
            }
            return static_cast<int>(rows.size());
        };
        table->dataSource.cellForRow = [this](TableView& t, IndexPath indexPath) {
            auto cell =
                std::dynamic_pointer_cast<InfoCell>(t.dequeueReusableCell("faCell", indexPath));
            // If dequeue gives nullptr, no text is set and nullptr is returned.
            if (cell) cell->labelValue->setText(rows[static_cast<std::size_t>(indexPath.row)]);
            return cell;
        };
    }
    void allowDelete() {
        table->dataSource.commitEditing = [this](TableView& t, EditingStyle style, IndexPath at) {
            // Only deletion is handled: the row is erased from rows before reloadData, so the
            // table asks again for the shortened list.
            if (style != EditingStyle::deletion) return;
            rows.erase(rows.begin() + at.row);
            t.reloadData();
        };
    }
    std::vector<std::string> shownRows() {
        std::vector<std::string> texts;
        for (const auto& cell : table->visibleCells()) {
            texts.push_back(port.shownText(*std::static_pointer_cast<InfoCell>(cell)->labelValue));
        }
        return texts;
    }

    std::vector<std::string> rows;
    int cellsMade = 0;
    std::shared_ptr<RecordingController> list;
    std::shared_ptr<TableView> table;
};

}  // namespace

TEST_F(TableTest, RowsComeFromTheDataSourceInCellsFromTheRegisteredNibReusedOnReload) {
    rows = {"2019年04月03日 09時05分07秒 +0900", "2019年04月02日 10時00分00秒 +0900"};
    // Nothing is loaded until the first read.
    EXPECT_EQ(shownRows(), rows);  // loaded on first use
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(table->backgroundView(), nullptr);
    EXPECT_EQ(table->separatorStyle(), SeparatorStyle::singleLine);
    EXPECT_EQ(cellsMade, 2);
    // Rows stack at the default height, so row 1 starts at kDefaultRowHeight.
    EXPECT_EQ(table->cellForRow({0, 1})->frame().minY(), TableView::kDefaultRowHeight);
    EXPECT_TRUE(port.isOnScreen(*table->cellForRow({0, 0})));

    rows.push_back("2019年04月01日 08時00分00秒 +0900");
    table->reloadData();
    EXPECT_EQ(shownRows(), rows);
    // Reloading three rows reuses the two cells and builds one more, taking cellsMade from 2 to 3.
    EXPECT_EQ(cellsMade, 3);  // two reused, one new
    EXPECT_EQ(std::static_pointer_cast<InfoCell>(table->cellForRow({0, 0}))->reuses, 1);
    // Three rows at the default height, so 3 × kDefaultRowHeight.
    EXPECT_EQ(table->contentSize().height, 3 * TableView::kDefaultRowHeight);
    EXPECT_EQ(table->dequeueReusableCell("unknown", {0, 0}), nullptr);
}

TEST_F(TableTest, ASwipeDeletesThroughTheDataSourceUntilTheEmptyMessageShows) {
    rows = {"newer", "older"};
    // Without a commitEditing handler the swipe fails with an error that describes why.
    auto refused = port.swipeToDelete(*table, {0, 0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description, "the table offers no delete by swipe");

    allowDelete();
    ASSERT_TRUE(port.swipeToDelete(*table, {0, 0}));
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"older"}));
    ASSERT_TRUE(port.swipeToDelete(*table, {0, 0}));
    EXPECT_TRUE(shownRows().empty());
    ASSERT_NE(table->backgroundView(), nullptr);
    EXPECT_TRUE(port.isOnScreen(*table->backgroundView()));
    EXPECT_EQ(table->separatorStyle(), SeparatorStyle::none);
    // A swipe on a row that no longer exists fails.
    EXPECT_FALSE(port.swipeToDelete(*table, {0, 0}));  // no row left
}

TEST_F(TableTest, SelectingARowTellsTheDelegate) {
    rows = {"only"};
    std::vector<IndexPath> selected;
    table->delegate.didSelectRow = [&](TableView&, IndexPath at) { selected.push_back(at); };
    ASSERT_TRUE(port.tapRow(*table, {0, 0}));
    EXPECT_EQ(selected, (std::vector<IndexPath>{{0, 0}}));
    // Tapping a row past the end fails.
    EXPECT_FALSE(port.tapRow(*table, {0, 1}));
}
