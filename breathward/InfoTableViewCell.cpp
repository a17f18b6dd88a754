/*
 * Builds a history row in code: a cell of the table's default row height with a fixed-width grey
 * title label on the left and a value label filling the rest. Both labels are bound to the cell's
 * own outlets, and the owner is unused.
 */
#include "breathward/InfoTableViewCell.h"

namespace breathward {

using namespace platform::ui;

namespace {

constexpr double kWidth = 480;
constexpr double kInset = 16;
constexpr double kTitleWidth = 64;

}  // namespace

std::vector<std::shared_ptr<Responder>> instantiateInfoTableViewCellNib(Responder* /*owner*/) {
    constexpr double height = TableView::kDefaultRowHeight;
    auto cell = std::make_shared<InfoTableViewCell>(Rect{0, 0, kWidth, height});
    cell->setBackgroundColor(Color::white());

    cell->labelTitle = std::make_shared<Label>(Rect{kInset, 0, kTitleWidth, height});
    cell->labelTitle->setFont(Font::system(15));
    cell->labelTitle->setTextColor(Color::darkGray());
    cell->addSubview(cell->labelTitle);

    // The value takes what the title leaves, however wide the table is.
    const double valueX = kInset + kTitleWidth;
    // The value label starts at 16 + 64 = 80 and is 480 - 80 - 16 = 384 wide. Its flexible width
    // stretches it with the cell.
    cell->labelValue = std::make_shared<Label>(Rect{valueX, 0, kWidth - valueX - kInset, height});
    cell->labelValue->setFont(Font::system(17));
    cell->labelValue->setAutoresizingMask(AutoresizingMask::flexibleWidth);
    cell->addSubview(cell->labelValue);
    return {cell};
}

}  // namespace breathward
