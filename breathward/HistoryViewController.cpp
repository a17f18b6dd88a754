/*
 * Builds the history screen and feeds its table from the persisted results. makeHistoryScene's
 * view builder puts the table above a MyFooterView and wires the footer buttons through weak
 * references. viewDidLoad then installs data-source closures that call back into the controller,
 * also weakly, and registers the cell nib. Each viewWillAppear refetches into coreDataResults and
 * reloads the table. numberOfRows and cellForRow both read that vector, and a delete goes to the
 * store and is followed by a refetch, so the rows and the vector stay aligned.
 */
#include "breathward/HistoryViewController.h"

#include "breathward/AppDelegate.h"
#include "breathward/HomeViewController.h"
#include "breathward/InfoTableViewCell.h"
#include "breathward/MyFooterView.h"
#include "breathward/ProfEditViewController.h"
#include "breathward/SceneNavigation.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/store/PersistentContainer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace breathward {

using namespace platform::ui;

namespace {

const char* const kCellIdentifier = "faCell";

// The date as the row shows it, in the device's zone and locale: the characters
// 年 月 日 時 分 秒 are literal, Z is the offset such as +0900.
std::string rowDateText(platform::Date date) {
    auto formatter = platform::DateFormatter::create("yyyy年MM月dd日 HH時mm分ss秒 Z", {}, {},
                                                     platform::DateFormatter::Calendar::gregorian);
    // The formatter is made on each call. If it cannot be created, the row shows an empty value
    // rather than failing.
    return formatter ? formatter->string(date) : std::string();
}

using Route = void (*)(HistoryViewController&);

// Holding the screen weakly keeps the button's action from owning the screen that owns the button.
// Once the screen is gone, a tap does nothing; a null button is skipped.
void connect(const std::shared_ptr<Button>& button, std::weak_ptr<HistoryViewController> screen,
             Route route) {
    if (!button) return;
    button->addAction(ControlEvent::touchUpInside, [screen, route](Control&) {
        if (auto self = screen.lock()) route(*self);
    });
}

}  // namespace

std::shared_ptr<HistoryViewController> makeHistoryScene() {
    auto screen = std::make_shared<HistoryViewController>();
    screen->setViewBuilder([](ViewController& controller) {
        auto& history = static_cast<HistoryViewController&>(controller);
        Rect bounds = Screen::main().bounds();
        auto view = std::make_shared<View>(bounds);
        view->setBackgroundColor(Color::white());

        // The footer takes the bottom kHeight points and the list takes the rest, clamped at zero
        // on a screen shorter than the footer.
        const double listHeight = std::max(0.0, bounds.height() - MyFooterView::kHeight);
        history.tableView = std::make_shared<TableView>(Rect{0, 0, bounds.width(), listHeight});
        history.tableView->setAutoresizingMask(AutoresizingMask::flexibleWidth |
                                               AutoresizingMask::flexibleHeight);
        view->addSubview(history.tableView);

        auto footer = std::make_shared<MyFooterView>(
            Rect{0, listHeight, bounds.width(), MyFooterView::kHeight});
        // The flexible top margin keeps the footer pinned to the bottom while its width follows
        // the view.
        footer->setAutoresizingMask(AutoresizingMask::flexibleWidth |
                                    AutoresizingMask::flexibleTopMargin);
        view->addSubview(footer);
        std::weak_ptr<HistoryViewController> weak = history.sharedSelf<HistoryViewController>();
        connect(footer->btn1, weak, [](HistoryViewController& self) {
            // This pops straight to the stack's root without animation; off a stack nothing
            // happens.
            if (auto navigation = self.navigationController())
                navigation->popToRootViewController(false);
        });
        connect(footer->btn2, weak,
                [](HistoryViewController& self) { pushMainScene(self, "Scan", true); });
        connect(footer->btn3, weak,
                [](HistoryViewController& self) { presentProfileEditor(self); });
        connect(footer->btn4, weak,
                [](HistoryViewController& self) { pushMainScene(self, "MailSetting", true); });
        connect(footer->btn5, weak, [](HistoryViewController& self) {
            // Goes back to the home screen and runs its showSetting there, so the settings are
            // pushed over home rather than over this list.
            returnHomeAndRun(self, &HomeViewController::showSetting);
        });
        return view;
    });
    return screen;
}

void HistoryViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setupHistoryView();
}

void HistoryViewController::setupHistoryView() {
    setTitle("測定履歴");
    // Without the outlet no data source is installed, and the table stays empty.
    if (!tableView) return;
    std::weak_ptr<HistoryViewController> weak = sharedSelf<HistoryViewController>();
    // Each closure locks the controller weakly; a destroyed controller reports zero rows and null
    // cells.
    tableView->dataSource.numberOfRows = [weak](TableView&, int) {
        auto self = weak.lock();
        return self ? self->numberOfRows() : 0;
    };
    tableView->dataSource.cellForRow = [weak](TableView& table, IndexPath indexPath) {
        auto self = weak.lock();
        return self ? self->cellForRow(table, indexPath) : nullptr;
    };
    tableView->dataSource.commitEditing = [weak](TableView&, EditingStyle style,
                                                 IndexPath indexPath) {
        if (auto self = weak.lock()) self->commitEditing(style, indexPath);
    };
    // The identifier registered here is the one cellForRow dequeues, so the cast there finds an
    // InfoTableViewCell.
    tableView->registerNib(Nib("InfoTableViewCell"), kCellIdentifier);
    tableView->setSeparatorStyle(SeparatorStyle::none);
}

void HistoryViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    // Refetching on every appearance picks up results saved while another screen was showing.
    fetchResults();
}

void HistoryViewController::fetchResults() {
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    auto fetched = Results::fetchNewestFirst(delegate->persistentContainer().viewContext());
    if (!fetched) return;
    // The vector is replaced only after a successful fetch.
    coreDataResults = std::move(*fetched);
    if (tableView) tableView->reloadData();
}

int HistoryViewController::numberOfRows() {
    // Asking for the row count also switches the table's look. A non-empty list drops the empty
    // message and restores the separators that setupHistoryView turned off.
    if (tableView) {
        if (!coreDataResults.empty()) {
            tableView->setBackgroundView(nullptr);
            tableView->setSeparatorStyle(SeparatorStyle::singleLine);
        } else {
            showEmptyMessage();
        }
    }
    return static_cast<int>(coreDataResults.size());
}

void HistoryViewController::showEmptyMessage() {
    if (!tableView) return;
    Rect tableBounds = tableView->bounds();
    auto background = std::make_shared<View>(Rect{0, 0, tableBounds.width(), tableBounds.height()});
    background->setBackgroundColor(Color::white());

    // The label keeps a fixed 350 by 250 frame and is then centred on the screen's view, whatever
    // the table's size.
    auto label = std::make_shared<Label>(Rect{50, 50, 350, 250});
    label->setText("データはありません。");
    label->setTextAlignment(TextAlignment::center);
    // Falls back to the 28-point system font when the named font is not available.
    label->setFont(Font::named("HiraKakuProN-W3", 28).value_or(Font::system(28)));
    label->setCenter(view()->center());
    background->addSubview(label);

    tableView->setBackgroundView(background);
    tableView->setSeparatorStyle(SeparatorStyle::none);
}

std::shared_ptr<TableViewCell> HistoryViewController::cellForRow(TableView& table,
                                                                 IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<InfoTableViewCell>(
        table.dequeueReusableCell(kCellIdentifier, indexPath));
    // A cell of another type, a null cell, or a row outside the vector is returned untouched.
    if (!cell || indexPath.row < 0 ||
        static_cast<std::size_t>(indexPath.row) >= coreDataResults.size())
        return cell;
    const Results& record = coreDataResults[static_cast<std::size_t>(indexPath.row)];
    if (cell->labelTitle) cell->labelTitle->setText("Date:");
    if (cell->labelValue) {
        auto createdAt = record.created_at();
        // A record without a creation date shows an empty value.
        cell->labelValue->setText(createdAt ? rowDateText(*createdAt) : std::string());
    }
    return cell;
}

void HistoryViewController::commitEditing(EditingStyle style, IndexPath indexPath) {
    // Only the deletion style acts; any other editing style is ignored.
    if (style != EditingStyle::deletion) return;
    deleteResult(indexPath);
}

void HistoryViewController::deleteResult(IndexPath indexPath) {
    auto delegate = AppDelegate::shared();
    // A negative or out-of-range row deletes nothing.
    if (!delegate || indexPath.row < 0 ||
        static_cast<std::size_t>(indexPath.row) >= coreDataResults.size())
        return;
    Results::deleteAndSave(delegate->persistentContainer().viewContext(),
                           coreDataResults[static_cast<std::size_t>(indexPath.row)]);
    // A refetch, rather than erasing from the vector, keeps the list in the store's newest-first
    // order and reloads the table.
    fetchResults();
}

}  // namespace breathward
