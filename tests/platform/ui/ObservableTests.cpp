/*
 * Checks Observable<T>: each assignment, by = or by set, calls every observer synchronously with
 * the key path and the old and new values, even when the value is unchanged. Observers run in
 * registration order, and one removed during a notification is skipped. An observer that assigns
 * is notified again from within its own call, and observers are destroyed with the object that
 * owns the property.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Observable.h"
#include "platform/ui/ViewController.h"

using namespace platform::ui;

namespace {

// A screen that observes its own status text, as the measurement screen does.
class StatusScreen : public ViewController {
public:
    // Key path "status", starting empty.
    Observable<std::string> status{"status", ""};
};

using Changes = std::vector<std::string>;

}  // namespace

TEST(ObservableTest, EveryAssignmentNotifiesSynchronouslyWithOldAndNewValueAlsoWhenUnchanged) {
    Observable<std::string> status("nDeviceStatus", "unknown");
    Changes changes;
    status.addObserver([&](const auto& change) {
        changes.push_back(change.keyPath + " " + change.oldValue + ">" + change.newValue);
        // The property holds the new value already while observers run.
        EXPECT_EQ(status.get(), change.newValue);
    });
    status = "ready";
    // Checked right after the assignment, so the observer had already run synchronously.
    ASSERT_EQ(changes.size(), 1u);  // before the assignment returned
    status = "ready";
    status.set("detect");
    EXPECT_EQ(changes, (Changes{"nDeviceStatus unknown>ready", "nDeviceStatus ready>ready",
                                "nDeviceStatus ready>detect"}));
}

TEST(ObservableTest, ObserversRunInOrderAndOneRemovedMeanwhileIsNotCalled) {
    Observable<int> value("value", 0);
    Changes calls;
    // Captured by reference, so the first observer removes the id assigned on the next line.
    Observable<int>::ObserverId second = 0;
    value.addObserver([&](const auto&) {
        calls.push_back("first");
        value.removeObserver(second);
    });
    second = value.addObserver([&](const auto&) { calls.push_back("second"); });
    value.addObserver([&](const auto&) { calls.push_back("third"); });
    value = 1;
    // First removes second before second's turn comes, so second is not called in this round.
    EXPECT_EQ(calls, (Changes{"first", "third"}));
    EXPECT_EQ(value.observerCount(), 2u);
}

TEST(ObservableTest, AnObserverThatAssignsIsToldOfItsOwnAssignmentInsideItsCall) {
    // "result" leads to "stop" synchronously, as a state machine may.
    Observable<std::string> status("status", "");
    Changes seen;
    status.addObserver([&](const auto& change) {
        seen.push_back(change.oldValue + ">" + change.newValue);
        if (change.newValue == "result") status = "stop";
    });
    status = "result";
    // The nested assignment's notification follows the outer entry, which was pushed before the
    // assignment, and carries old value "result".
    EXPECT_EQ(seen, (Changes{">result", "result>stop"}));
    EXPECT_EQ(status.get(), "stop");
}

TEST(ObservableTest, ObserversGoWithTheScreenThatHoldsTheProperty) {
    auto screen = std::make_shared<StatusScreen>();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<StatusScreen> weakScreen = screen;
    // Only a weak pointer to the screen is captured, so the observer does not keep it alive. The
    // token is owned by the closure, so its expiry after both resets shows the closure itself was
    // destroyed.
    screen->status.addObserver([weakScreen, token](const auto&) {
        if (auto alive = weakScreen.lock()) ++*token;
    });
    screen->status = "ready";
    EXPECT_EQ(*token, 1);
    std::weak_ptr<int> observerState = token;
    token.reset();
    screen.reset();
    // Nothing of the observer is left once its screen has gone.
    EXPECT_TRUE(observerState.expired());
}
