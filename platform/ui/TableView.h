#pragma once
// A list of rows in sections, filled by its data source: cells are taken from
// nibs registered by reuse identifier and reused after a reload. A data source
// that takes edit commits offers delete by swipe on every row. Unlike the
// phone, every row has its cell (no rows are left out as off screen).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Storyboard.h"

namespace platform::ui {

class TableView;

// A row's place: its section, and its index within the section.
struct IndexPath {
    int section = 0;
    int row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

// What a committed edit does to its row.
enum class EditingStyle { none, deletion, insertion };
// Whether lines show between the rows.
enum class SeparatorStyle { none, singleLine };

// The view of one row, made from a nib and handed out again after a reload.
class TableViewCell : public View {
public:
    using View::View;
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Before a cell is handed out again.
    virtual void prepareForReuse() {}

private:
    friend class TableView;
    std::string reuseIdentifier_;
};

// Single listeners, each called with the table.
struct TableViewDataSource {
    // Unset: one section.
    std::function<int(TableView&)> numberOfSections;
    std::function<int(TableView&, int section)> numberOfRows;
    std::function<std::shared_ptr<TableViewCell>(TableView&, IndexPath)> cellForRow;
    // Set: rows offer delete by swipe, and a confirmed delete arrives here.
    std::function<void(TableView&, EditingStyle, IndexPath)> commitEditing;
};

struct TableViewDelegate {
    std::function<void(TableView&, IndexPath)> didSelectRow;
};

class BW_EXPORT TableView : public ScrollView {
public:
    static constexpr double kDefaultRowHeight = 44;

    using ScrollView::ScrollView;

    TableViewDataSource dataSource;
    TableViewDelegate delegate;

    void registerNib(Nib nib, const std::string& reuseIdentifier);
    // A reused cell, or a new one from the nib registered for the identifier;
    // null when none is registered or the nib makes no cell.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier,
                                                       IndexPath indexPath);

    // Asks the data source for everything again; the old cells become reusable.
    void reloadData();
    // Loaded on first use when nothing has reloaded yet.
    int numberOfSections();
    int numberOfRows(int section);
    std::shared_ptr<TableViewCell> cellForRow(IndexPath indexPath);
    // Every row's cell, in order.
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    // Whether a person can delete rows by swiping.
    bool offersSwipeToDelete() const { return static_cast<bool>(dataSource.commitEditing); }
    // A person confirmed a delete or an insertion; false when nothing takes it
    // or the row does not exist.
    bool commitEditing(EditingStyle style, IndexPath indexPath);

    // Fills the table behind the rows; null removes it.
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    SeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(SeparatorStyle style);
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);

private:
    void loadIfNeeded();
    void layoutRows();

    std::map<std::string, Nib> nibs_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusable_;
    std::vector<std::vector<std::shared_ptr<TableViewCell>>> rows_;
    bool loaded_ = false;
    bool reloading_ = false;
    std::shared_ptr<View> backgroundView_;
    SeparatorStyle separatorStyle_ = SeparatorStyle::singleLine;
    double rowHeight_ = kDefaultRowHeight;
};

}  // namespace platform::ui
