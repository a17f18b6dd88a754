#pragma once
// The history list and the screens around it, reached as a person reaches them:
// the home page's "brw.app://history" link, then the footer below the list.
// Screens that other parts of the application provide stand in under their
// storyboard identifiers.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ScreenTestSupport.h"
#include "breathward/AppDelegate.h"
#include "breathward/HistoryViewController.h"
#include "breathward/InfoTableViewCell.h"
#include "breathward/MyFooterView.h"
#include "breathward/Results.h"
#include "breathward/ScanViewController.h"
#include "platform/core/Date.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentContainer.h"

namespace breathward::test {

class HistoryScreenTest : public ScreenTest {
protected:
    using Row = std::pair<std::string, std::string>;  // the title and the value shown

    // Launches, with stand-ins for the screens of other parts.
    void launchWithStandIns() {
        launch();
        for (const char* identifier : {"Camera", "MailSetting", "Setting"}) {
            registerStandIn(identifier);
        }
    }
    // Follows the home page's history link; the screen that shows then, if it is the list.
    std::shared_ptr<HistoryViewController> openHistory() {
        auto home = homeScreen();
        if (!home) {
            ADD_FAILURE() << "the home screen does not show";
            return nullptr;
        }
        followLink(*home->webView, "brw.app://history");
        runPastTransition();
        return topScreen<HistoryViewController>();
    }

    platform::ManagedObjectContext& viewContext() {
        return delegate->persistentContainer().viewContext();
    }
    // A record as something else in the application would store it, saved.
    void addRecord(std::optional<platform::Date> createdAt) {
        auto object = viewContext().insertNewObject("Results");
        ASSERT_NE(object, nullptr);
        if (createdAt) object->setValue("created_at", *createdAt);
        object->setValue("json", std::string("[]"));
        ASSERT_TRUE(viewContext().save());
    }
    std::vector<Results> storedRecords() {
        auto records = Results::fetchNewestFirst(viewContext());
        return records ? *records : std::vector<Results>();
    }

    std::vector<Row> shownRows(HistoryViewController& history) {
        std::vector<Row> rows;
        for (const auto& cell : history.tableView->visibleCells()) {
            auto info = std::dynamic_pointer_cast<InfoTableViewCell>(cell);
            if (!info) {
                ADD_FAILURE() << "a row is not an InfoTableViewCell";
                continue;
            }
            rows.emplace_back(port.shownText(*info->labelTitle), port.shownText(*info->labelValue));
        }
        return rows;
    }

    static std::shared_ptr<MyFooterView> footerOf(platform::ui::ViewController& screen) {
        for (const auto& view : screen.view()->subviews()) {
            if (auto footer = std::dynamic_pointer_cast<MyFooterView>(view)) return footer;
        }
        return nullptr;
    }

    // What the navigation stack holds, by class or stand-in identifier.
    std::vector<std::string> stackNames() const {
        std::vector<std::string> names;
        for (const auto& screen : stack()) {
            if (std::dynamic_pointer_cast<HomeViewController>(screen)) {
                names.push_back("Home");
            } else if (std::dynamic_pointer_cast<HistoryViewController>(screen)) {
                names.push_back("History");
            } else if (std::dynamic_pointer_cast<ScanViewController>(screen)) {
                names.push_back("Scan");
            } else if (auto standIn = std::dynamic_pointer_cast<StandInScreen>(screen)) {
                names.push_back(standIn->identifier);
            } else {
                names.push_back("?");
            }
        }
        return names;
    }
};

}  // namespace breathward::test
