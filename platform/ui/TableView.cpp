/*
 * Builds the table's rows from its data source and keeps every cell as a subview, stacked at one
 * fixed height. reloadData is the only path that fills rows_: it moves the previous cells into
 * per-identifier reuse pools, asks the data source for sections, rows and cells (which
 * dequeueReusableCell can supply from those pools), then lays the rows out. The query methods load
 * lazily through loadIfNeeded.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

namespace platform::ui {

void TableView::registerNib(Nib nib, const std::string& reuseIdentifier) {
    nibs_.insert_or_assign(reuseIdentifier, std::move(nib));
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier,
                                                              IndexPath /*indexPath*/) {
    auto& pool = reusable_[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        // A pooled cell was already taken out of the table by reloadData; prepareForReuse lets a
        // subclass reset itself before the cell is handed out.
        cell->prepareForReuse();
        return cell;
    }
    auto nib = nibs_.find(reuseIdentifier);
    if (nib == nibs_.end()) return nullptr;
    auto objects = nib->second.instantiate(nullptr);
    if (objects.empty()) return nullptr;
    // Only the nib's first top-level object is used, and only when it is a TableViewCell; the
    // identifier is stamped on it so that the next reload can pool it.
    auto cell = std::dynamic_pointer_cast<TableViewCell>(objects.front());
    if (!cell) return nullptr;
    cell->reuseIdentifier_ = reuseIdentifier;
    return cell;
}

void TableView::reloadData() {
    // A data source that reloads from inside its own answers is not followed.
    if (reloading_) return;
    reloading_ = true;
    // Keeps the table alive while the data source's callbacks run, in case one of them drops the
    // last reference.
    auto keep = sharedSelf<TableView>();
    for (auto& section : rows_) {
        for (auto& cell : section) {
            if (!cell) continue;
            cell->removeFromSuperview();
            // Cells with no reuse identifier are removed and dropped instead of pooled.
            if (!cell->reuseIdentifier_.empty()) reusable_[cell->reuseIdentifier_].push_back(cell);
        }
    }
    rows_.clear();
    loaded_ = true;
    // Without numberOfSections the table has one section. Without numberOfRows every section is
    // empty. Without cellForRow each row keeps a null slot.
    int sections = dataSource.numberOfSections ? dataSource.numberOfSections(*this) : 1;
    for (int s = 0; s < sections; ++s) {
        int count = dataSource.numberOfRows ? dataSource.numberOfRows(*this, s) : 0;
        std::vector<std::shared_ptr<TableViewCell>> cells;
        for (int r = 0; r < count; ++r) {
            cells.push_back(dataSource.cellForRow ? dataSource.cellForRow(*this, {s, r}) : nullptr);
        }
        rows_.push_back(std::move(cells));
    }
    layoutRows();
    reloading_ = false;
    notifyChanged(ViewChange::content);
}

void TableView::layoutRows() {
    // Rows stack from the top at rowHeight_ each, null slots included. For example, three rows at
    // 44 in a 320-wide table end at y 132, which gives a content size of 320 by 132.
    double y = 0;
    double width = frame().width();
    for (auto& section : rows_) {
        for (auto& cell : section) {
            if (cell) {
                cell->setFrame({0, y, width, rowHeight_});
                cell->setAutoresizingMask(AutoresizingMask::flexibleWidth);
                addSubview(cell);
            }
            y += rowHeight_;
        }
    }
    setContentSize({width, y});
}

void TableView::loadIfNeeded() {
    if (!loaded_) reloadData();
}

int TableView::numberOfSections() {
    loadIfNeeded();
    return static_cast<int>(rows_.size());
}

int TableView::numberOfRows(int section) {
    loadIfNeeded();
    if (section < 0 || section >= static_cast<int>(rows_.size())) return 0;
    return static_cast<int>(rows_[static_cast<std::size_t>(section)].size());
}

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath indexPath) {
    // numberOfRows loads the table and answers 0 for a bad section, so this single check covers
    // both indices.
    if (indexPath.row < 0 || indexPath.row >= numberOfRows(indexPath.section)) return nullptr;
    return rows_[static_cast<std::size_t>(indexPath.section)]
                [static_cast<std::size_t>(indexPath.row)];
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    loadIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (auto& section : rows_) {
        for (auto& cell : section) {
            if (cell) cells.push_back(cell);
        }
    }
    return cells;
}

bool TableView::commitEditing(EditingStyle style, IndexPath indexPath) {
    if (!dataSource.commitEditing || style == EditingStyle::none) return false;
    if (indexPath.row < 0 || indexPath.row >= numberOfRows(indexPath.section)) return false;
    auto keep = sharedSelf<TableView>();
    dataSource.commitEditing(*this, style, indexPath);
    return true;
}

void TableView::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_ == view) return;
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        // The background covers the current bounds, resizes with the table, and goes in at index
        // 0, beneath the row cells.
        backgroundView_->setFrame(bounds());
        backgroundView_->setAutoresizingMask(AutoresizingMask::flexibleWidth |
                                             AutoresizingMask::flexibleHeight);
        insertSubview(backgroundView_, 0);
    }
    notifyChanged(ViewChange::content);
}

void TableView::setSeparatorStyle(SeparatorStyle style) {
    if (separatorStyle_ == style) return;
    separatorStyle_ = style;
    notifyChanged(ViewChange::content);
}

void TableView::setRowHeight(double height) {
    // Zero or negative heights are ignored; a table that is not yet loaded keeps the new height
    // for its first layout.
    if (rowHeight_ == height || height <= 0) return;
    rowHeight_ = height;
    if (loaded_) layoutRows();
}

}  // namespace platform::ui
