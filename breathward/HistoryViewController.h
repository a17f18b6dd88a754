#pragma once
// The history list: the records of the local result store, newest first, one
// row per record with its creation date; a swipe deletes a record. The list is
// fetched afresh every time the screen appears and after every delete. The
// footer below the list leads on to the scan screen, the profile editor, the
// mail settings menu, the settings and back home.

#include <memory>
#include <vector>

#include "breathward/Results.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace breathward {

class HistoryViewController : public platform::ui::ViewController {
public:
    // Outlet.
    std::shared_ptr<platform::ui::TableView> tableView;
    // The fetched records in the order shown.
    std::vector<Results> coreDataResults;

    bool prefersStatusBarHidden() const override { return true; }

    // Fetches the records, newest first, and reloads the table; a failed fetch
    // leaves the list and the table as they were.
    virtual void fetchResults();
    // A centred "データはありません。" on white behind an empty table, without separators.
    virtual void showEmptyMessage();

    // The table's data source.
    int numberOfRows();
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table,
                                                            platform::ui::IndexPath indexPath);
    void commitEditing(platform::ui::EditingStyle style, platform::ui::IndexPath indexPath);
    // Deletes the row's record from the store, saves, and fetches again.
    void deleteResult(platform::ui::IndexPath indexPath);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void setupHistoryView();
};

// The storyboard's "History" scene: the table over the footer, whose buttons
// lead home, to the scene "Scan", to the profile editor (presented in a stack
// of its own), to the scene "MailSetting", and to the settings.
std::shared_ptr<HistoryViewController> makeHistoryScene();

}  // namespace breathward
