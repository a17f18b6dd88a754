#include "platform/core/RunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Date.h"

using namespace platform;

namespace {

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override { loop.useVirtualClock(); }
    RunLoop loop;
    std::vector<std::string> events;
};

}  // namespace

TEST_F(RunLoopTest, VirtualClockFiresDueTimersInTimeOrderAndStopsAtTheSpan) {
    double start = loop.now();
    auto late = Timer::scheduled(3.0, false, [&](Timer&) { events.push_back("3s"); },
                                 kDefaultRunLoopMode, loop);
    auto early = Timer::scheduled(1.0, false, [&](Timer&) { events.push_back("1s"); },
                                  kDefaultRunLoopMode, loop);
    auto beyond = Timer::scheduled(7.5, false, [&](Timer&) { events.push_back("7.5s"); },
                                   kDefaultRunLoopMode, loop);
    loop.runFor(7.0);
    EXPECT_EQ(events, (std::vector<std::string>{"1s", "3s"}));
    EXPECT_DOUBLE_EQ(loop.now() - start, 7.0);
    EXPECT_FALSE(early->isValid());
    EXPECT_TRUE(beyond->isValid());
    loop.runFor(0.5);  // due exactly at the end of the span: fires
    EXPECT_EQ(events.back(), "7.5s");
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsRhythmUntilInvalidated) {
    std::vector<double> fired;
    double start = loop.now();
    auto timer = Timer::scheduled(0.25, true, [&](Timer& t) {
        fired.push_back(loop.now() - start);
        if (fired.size() == 4) t.invalidate();
    }, kDefaultRunLoopMode, loop);
    loop.runFor(10);
    ASSERT_EQ(fired.size(), 4u);
    for (size_t i = 0; i < fired.size(); ++i) EXPECT_NEAR(fired[i], 0.25 * (i + 1), 1e-9);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, TimerDroppedByItsOwnerFromItsCallbackIsSafe) {
    std::shared_ptr<Timer> held;
    int count = 0;
    held = Timer::scheduled(1, true, [&](Timer& t) {
        ++count;
        t.invalidate();
        held.reset();
    }, kDefaultRunLoopMode, loop);
    loop.runFor(5);
    EXPECT_EQ(count, 1);
}

TEST_F(RunLoopTest, DefaultModeTimerPausesWhileTheLoopRunsAnotherMode) {
    int defaultFired = 0, commonFired = 0;
    auto paused = Timer::scheduled(0.5, true, [&](Timer&) { ++defaultFired; },
                                   kDefaultRunLoopMode, loop);
    auto common = Timer::scheduled(0.5, true, [&](Timer&) { ++commonFired; },
                                   kCommonRunLoopModes, loop);
    loop.runFor(2.0, "tracking");
    EXPECT_EQ(defaultFired, 0);
    EXPECT_EQ(commonFired, 4);
    // Back in the default mode the late timer fires once, then keeps its rhythm.
    loop.runFor(0.0);
    EXPECT_EQ(defaultFired, 1);
    loop.runFor(1.0);
    EXPECT_EQ(defaultFired, 3);
}

TEST_F(RunLoopTest, WorkDispatchedDuringAnIterationRunsOnTheNextOne) {
    loop.dispatch([&] {
        events.push_back("first");
        loop.dispatch([&] { events.push_back("posted by first"); });
    });
    loop.dispatch([&] { events.push_back("second"); });
    loop.runOnce();
    EXPECT_EQ(events, (std::vector<std::string>{"first", "second"}));
    loop.runOnce();
    EXPECT_EQ(events.back(), "posted by first");
}

TEST_F(RunLoopTest, PostedWorkWaitsForItsMode) {
    loop.dispatch([&] { events.push_back("default only"); }, kDefaultRunLoopMode);
    loop.runFor(0.1, "tracking");
    EXPECT_TRUE(events.empty());
    loop.runFor(0.1);
    EXPECT_EQ(events, std::vector<std::string>{"default only"});
}

TEST_F(RunLoopTest, RunUntilWaitsForWorkFromAnotherThread) {
    bool arrived = false;
    std::thread worker([&] { loop.dispatch([&] { arrived = true; }); });
    EXPECT_TRUE(loop.runUntil([&] { return arrived; }, 5.0));
    worker.join();
}

TEST_F(RunLoopTest, RunUntilGivesUpAfterTheSpan) {
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
}

TEST_F(RunLoopTest, StopEndsRun) {
    auto timer = Timer::scheduled(2, false, [&](Timer&) { loop.stop(); }, kDefaultRunLoopMode, loop);
    double start = loop.now();
    loop.run();
    EXPECT_DOUBLE_EQ(loop.now() - start, 2);
}

TEST(RunLoopRealClock, TimerFiresAfterItsIntervalInRealTime) {
    RunLoop loop;
    bool fired = false;
    auto timer = Timer::scheduled(0.02, false, [&](Timer&) { fired = true; }, kDefaultRunLoopMode, loop);
    EXPECT_TRUE(loop.runUntil([&] { return fired; }, 5.0));
}

TEST(WallClockTest, PinnedClockAdvancesWithVirtualTime) {
    RunLoop::main().useVirtualClock();
    Date moment = dateFromSecondsSince1970(1797226207.0);  // 2026-12-14 05:30:07 UTC
    WallClock::pin(moment);
    EXPECT_EQ(WallClock::now(), moment);
    RunLoop::main().runFor(2.5);
    EXPECT_DOUBLE_EQ(secondsSince1970(WallClock::now()), 1797226209.5);
    WallClock::unpin();
    EXPECT_FALSE(WallClock::isPinned());
    RunLoop::main().useRealClock();
}
