/*
 * Tests that a NotificationCenter calls the observers registered for a name in the order they were
 * added, passing the sender and a details map of std::any values. Observers are keyed by owner and
 * name, can be removed by both or by owner alone, and changes made during a post take effect at
 * once. The same callback added twice counts twice.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/core/NotificationCenter.h"

using namespace platform;

namespace {

// The integers serve only as distinct addresses for observer owners and senders.
class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter center;
    std::vector<std::string> calls;
    int first = 0;
    int second = 0;
};

}  // namespace

TEST_F(NotificationCenterTest, ObserversOfTheNameGetTheSenderAndDetailsInOrder) {
    center.addObserver(&first, "shown", [&](const Notification& n) {
        calls.push_back("first " + std::any_cast<std::string>(n.userInfo.at("what")));
        EXPECT_EQ(n.object, &second);
    });
    center.addObserver(&second, "shown", [&](const Notification&) { calls.push_back("second"); });
    center.addObserver(&second, "hidden", [&](const Notification&) { calls.push_back("hidden"); });

    // Only the two "shown" observers run, in the order added; the "hidden" one does not.
    center.post("shown", &second, {{"what", std::string("keyboard")}});
    EXPECT_EQ(calls, (std::vector<std::string>{"first keyboard", "second"}));
}

TEST_F(NotificationCenterTest, RemovalByNameOrByOwnerStopsOnlyThoseObservers) {
    center.addObserver(&first, "a", [&](const Notification&) { calls.push_back("first a"); });
    center.addObserver(&first, "b", [&](const Notification&) { calls.push_back("first b"); });
    center.addObserver(&second, "a", [&](const Notification&) { calls.push_back("second a"); });

    // Removes only the owner and name pair, so first's "b" observer and second's "a" observer
    // remain.
    center.removeObserver(&first, "a");
    center.post("a");
    center.post("b");
    EXPECT_EQ(calls, (std::vector<std::string>{"second a", "first b"}));

    calls.clear();
    center.removeObserver(&first);
    center.post("a");
    center.post("b");
    EXPECT_EQ(calls, (std::vector<std::string>{"second a"}));
    // Removing by owner alone drops first's remaining "b" observer as well, leaving none for that
    // name.
    EXPECT_EQ(center.observerCount("b"), 0u);
}

TEST_F(NotificationCenterTest, ChangesDuringAPostTakeEffectAsTheyAreMade) {
    // On its first call the first observer removes the second and adds a
    // third: the second is not called any more, the third from the next post on.
    bool changed = false;
    center.addObserver(&first, "n", [&](const Notification&) {
        calls.push_back("first");
        // exchange returns the old value, so only the first call goes on to change the observers.
        if (std::exchange(changed, true)) return;
        center.removeObserver(&second);
        center.addObserver(&first, "n", [&](const Notification&) { calls.push_back("third"); });
    });
    center.addObserver(&second, "n", [&](const Notification&) { calls.push_back("second"); });
    center.post("n");
    // The second observer, removed mid-post, is skipped; the third, added mid-post, is not called
    // in this post.
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "third"}));
}

TEST_F(NotificationCenterTest, AnObserverAddedTwiceIsCalledTwiceAndDetailsKeepTheirKind) {
    int count = 0;
    double duration = 0;
    auto observer = [&](const Notification& n) {
        ++count;
        // A reader checks the kind; a wrong one is no value.
        EXPECT_EQ(std::any_cast<int>(&n.userInfo.at("duration")), nullptr);
        if (auto* d = std::any_cast<double>(&n.userInfo.at("duration"))) duration = *d;
    };
    center.addObserver(&first, "n", observer);
    center.addObserver(&first, "n", observer);
    center.post("n", nullptr, {{"duration", 0.25}});
    // Two registrations of one callable give two calls per post.
    EXPECT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(duration, 0.25);
}
