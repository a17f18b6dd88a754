#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Date.h"
#include "platform/core/RunLoop.h"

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
    auto late = Timer::scheduled(
        3.0, false, [&](Timer&) { events.push_back("3s"); }, kDefaultRunLoopMode, loop);
    auto early = Timer::scheduled(
        1.0, false, [&](Timer&) { events.push_back("1s"); }, kDefaultRunLoopMode, loop);
    auto beyond = Timer::scheduled(
        7.5, false, [&](Timer&) { events.push_back("7.5s"); }, kDefaultRunLoopMode, loop);
    loop.runFor(7.0);
    EXPECT_EQ(events, (std::vector<std::string>{"1s", "3s"}));
    EXPECT_DOUBLE_EQ(loop.now() - start, 7.0);
    EXPECT_FALSE(early->isValid());
    EXPECT_TRUE(beyond->isValid());
    loop.runFor(0.5);  // due exactly at the end of the span: fires
    EXPECT_EQ(events.back(), "7.5s");
}

// ---- Intervals that are no ordinary number ----

namespace {

struct OddInterval {
    const char* name;
    double interval;
    bool repeats;
    int firesInFirstSecond;  // of the odd timer itself
};

void PrintTo(const OddInterval& c, std::ostream* out) { *out << c.name; }

class RunLoopOddInterval : public RunLoopTest, public ::testing::WithParamInterface<OddInterval> {};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

TEST_P(RunLoopOddInterval, NeitherStallsNorBlocksTheOtherTimers) {
    const auto& c = GetParam();
    const double start = loop.now();
    // Scheduled first, so that it is the first the loop looks at.
    int oddFires = 0;
    auto odd = Timer::scheduled(
        c.interval, c.repeats,
        [&](Timer& t) {
            // A repeating one at the smallest interval would fire thousands of times.
            if (++oddFires == 3) t.invalidate();
        },
        kDefaultRunLoopMode, loop);
    std::vector<double> fired;
    auto ordinary = Timer::scheduled(
        1.0, false, [&](Timer&) { fired.push_back(loop.now() - start); }, kDefaultRunLoopMode,
        loop);

    EXPECT_FALSE(std::isnan(odd->timeInterval()));
    EXPECT_FALSE(std::isnan(odd->fireDate()));
    loop.runFor(2.0);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_NEAR(fired.front(), 1.0, 1e-9);
    EXPECT_EQ(oddFires, c.firesInFirstSecond);
    EXPECT_NEAR(loop.now() - start, 2.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Intervals, RunLoopOddInterval,
                         ::testing::Values(OddInterval{"nan_once", kNaN, false, 1},
                                           OddInterval{"nan_repeating", kNaN, true, 3},
                                           OddInterval{"negative_once", -5, false, 1},
                                           OddInterval{"negative_repeating", -5, true, 3},
                                           OddInterval{"minus_infinity_once", -kInfinity, false, 1},
                                           OddInterval{"infinity_once", kInfinity, false, 0},
                                           OddInterval{"infinity_repeating", kInfinity, true, 0},
                                           OddInterval{"overflowing_once",
                                                       std::numeric_limits<double>::max(), false,
                                                       0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunLoopTest, ATimerThatNeverComesDueLeavesNothingToWaitFor) {
    auto never = Timer::scheduled(
        kInfinity, true, [](Timer&) {}, kDefaultRunLoopMode, loop);
    EXPECT_LT(loop.nextDueIn(), 0) << "a driver waits for the wake-up fd alone";
    auto nan = Timer::scheduled(
        kNaN, false, [](Timer&) {}, kDefaultRunLoopMode, loop);
    EXPECT_EQ(loop.nextDueIn(), 0) << "the NaN timer is due at once";
    loop.runFor(0);
    EXPECT_FALSE(nan->isValid());
    EXPECT_TRUE(never->isValid());
    EXPECT_LT(loop.nextDueIn(), 0);
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsRhythmUntilInvalidated) {
    std::vector<double> fired;
    double start = loop.now();
    auto timer = Timer::scheduled(
        0.25, true,
        [&](Timer& t) {
            fired.push_back(loop.now() - start);
            if (fired.size() == 4) t.invalidate();
        },
        kDefaultRunLoopMode, loop);
    loop.runFor(10);
    ASSERT_EQ(fired.size(), 4u);
    for (size_t i = 0; i < fired.size(); ++i) EXPECT_NEAR(fired[i], 0.25 * (i + 1), 1e-9);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, TimerDroppedByItsOwnerFromItsCallbackIsSafe) {
    std::shared_ptr<Timer> held;
    int count = 0;
    held = Timer::scheduled(
        1, true,
        [&](Timer& t) {
            ++count;
            t.invalidate();
            held.reset();
        },
        kDefaultRunLoopMode, loop);
    loop.runFor(5);
    EXPECT_EQ(count, 1);
}

TEST_F(RunLoopTest, DefaultModeTimerPausesWhileTheLoopRunsAnotherMode) {
    int defaultFired = 0, commonFired = 0;
    auto paused = Timer::scheduled(
        0.5, true, [&](Timer&) { ++defaultFired; }, kDefaultRunLoopMode, loop);
    auto common = Timer::scheduled(
        0.5, true, [&](Timer&) { ++commonFired; }, kCommonRunLoopModes, loop);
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
    auto timer = Timer::scheduled(
        2, false, [&](Timer&) { loop.stop(); }, kDefaultRunLoopMode, loop);
    double start = loop.now();
    loop.run();
    EXPECT_DOUBLE_EQ(loop.now() - start, 2);
}

// A stop ends the innermost invocation running when it arrives, whichever kind,
// and is used up by it: the runs after it go on as if it had never been.
TEST(RunLoopStop, StopEndsTheInnermostRunAndIsUsedUp) {
    struct Case {
        const char* name;
        // Stops the loop in some way, running it (or not) from the start time.
        std::function<void(RunLoop&, double start)> stopSomehow;
        double stoppedAt;  // where the clock stands afterwards, from the start
    };
    const std::vector<Case> cases = {
        {"by posted work during runUntil",
         [](RunLoop& l, double) {
             l.dispatch([&l] { l.stop(); });
             EXPECT_FALSE(l.runUntil([] { return false; }, 5));
         },
         0},
        {"by a timer during runFor, which keeps the time of the stop",
         [](RunLoop& l, double) {
             auto stopper = Timer::scheduled(
                 0.25, false, [&l](Timer&) { l.stop(); }, kDefaultRunLoopMode, l);
             l.runFor(3);
         },
         0.25},
        {"with nothing running", [](RunLoop& l, double) { l.stop(); }, 0},
        {"inside a nested runFor, leaving the outer run going",
         [](RunLoop& l, double start) {
             std::vector<double> ends;
             auto nest = Timer::scheduled(
                 0.1, false,
                 [&](Timer&) {
                     auto inner = Timer::scheduled(
                         0.1, false, [&](Timer&) { l.stop(); }, kDefaultRunLoopMode, l);
                     l.runFor(10);
                     ends.push_back(l.now() - start);
                 },
                 kDefaultRunLoopMode, l);
             auto outer = Timer::scheduled(
                 0.3, false, [&](Timer&) { l.stop(); }, kDefaultRunLoopMode, l);
             l.run();
             ends.push_back(l.now() - start);
             EXPECT_NEAR(ends.at(0), 0.2, 1e-9);
             EXPECT_NEAR(ends.at(1), 0.3, 1e-9);
         },
         0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLoop l;
        l.useVirtualClock();
        const double start = l.now();
        int fired = 0;
        c.stopSomehow(l, start);
        EXPECT_NEAR(l.now() - start, c.stoppedAt, 1e-9);
        // Later runs of either kind are untouched by the stop.
        auto timer = Timer::scheduled(
            0.5, true, [&](Timer&) { ++fired; }, kDefaultRunLoopMode, l);
        EXPECT_FALSE(l.runUntil([] { return false; }, 0.01));
        EXPECT_TRUE(l.runUntil([&] { return fired == 1; }, 5));
        l.runFor(2);
        EXPECT_EQ(fired, 5);
        EXPECT_NEAR(l.now() - start, c.stoppedAt + 2.5, 1e-9);
        auto stopper = Timer::scheduled(
            1.25, false, [&](Timer&) { l.stop(); }, kDefaultRunLoopMode, l);
        l.run();
        EXPECT_EQ(fired, 7);
        EXPECT_NEAR(l.now() - start, c.stoppedAt + 3.75, 1e-9);
        timer->invalidate();
    }
}

TEST(RunLoopStop, StopFromAnotherThreadEndsAWaitingRun) {
    RunLoop loop;
    bool timedOut = false;
    auto guard = Timer::scheduled(
        60, false, [&](Timer&) { timedOut = true; }, kDefaultRunLoopMode, loop);
    std::thread stopper;
    // Started from inside the run, so that the stop finds it running.
    loop.dispatch([&] { stopper = std::thread([&] { loop.stop(); }); });
    EXPECT_FALSE(loop.runUntil([] { return false; }, 120));
    stopper.join();
    EXPECT_FALSE(timedOut);
}

TEST(RunLoopRealClock, TimerFiresAfterItsIntervalInRealTime) {
    RunLoop loop;
    bool fired = false;
    auto timer = Timer::scheduled(
        0.02, false, [&](Timer&) { fired = true; }, kDefaultRunLoopMode, loop);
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

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool isReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

}  // namespace

// Nothing due and nothing posted: run() must sleep, not spin, until another
// thread brings work. The second of idleness is the span being measured.
TEST(RunLoopIdle, AnIdleRunSleepsUntilWorkArrives) {
    RunLoop loop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        loop.dispatch([&] { loop.stop(); });
    });
    const double cpuBefore = threadCpuSeconds();
    loop.run();
    const double cpuSpent = threadCpuSeconds() - cpuBefore;
    stopper.join();
    EXPECT_LT(cpuSpent, 0.1);
}

// A waiting loop looks at its condition again only when something happened:
// work arrived or its span ended. Polling would look many times.
TEST(RunLoopIdle, AWaitLooksAtItsConditionOnlyWhenSomethingHappens) {
    struct Case {
        const char* name;
        bool virtualClock;
        double span;
        bool workArrives;
    };
    const std::vector<Case> cases = {
        {"virtual clock, nothing comes", true, 0.5, false},
        {"real clock, no end, work from another thread", false,
         std::numeric_limits<double>::infinity(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLoop loop;
        if (c.virtualClock) loop.useVirtualClock();
        std::atomic<bool> arrived{false};
        std::thread producer;
        if (c.workArrives) {
            producer = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                loop.dispatch([&] { arrived = true; });
            });
        }
        int looks = 0;
        bool done = loop.runUntil(
            [&] {
                ++looks;
                return arrived.load();
            },
            c.span);
        if (producer.joinable()) producer.join();
        EXPECT_EQ(done, c.workArrives);
        EXPECT_LE(looks, 5);
    }
}

// How a foreign main loop (GLib) drives a run loop: wait on the wake-up fd
// with nextDueIn() as the timeout, then runOnce(), which uses up the wake-up.
TEST(RunLoopDriver, TheWakeUpFdIsReadableWhileWorkWaitsForTheNextPass) {
    RunLoop loop;
    loop.useVirtualClock();
    const int fd = loop.wakeUpFd();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(isReadable(fd));
    EXPECT_LT(loop.nextDueIn(), 0);

    std::vector<std::string> events;
    std::thread poster([&] {
        loop.dispatch([&] {
            events.push_back("first");
            loop.dispatch([&] { events.push_back("posted by first"); });
        });
        loop.dispatch([&] { events.push_back("second"); });
    });
    poster.join();
    EXPECT_TRUE(isReadable(fd));
    EXPECT_EQ(loop.nextDueIn(), 0);

    // Work posted during a pass waits for the next one, and says so.
    EXPECT_TRUE(loop.runOnce());
    EXPECT_EQ(events, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(isReadable(fd));
    EXPECT_EQ(loop.nextDueIn(), 0);
    EXPECT_TRUE(loop.runOnce());
    EXPECT_EQ(events.back(), "posted by first");
    EXPECT_FALSE(isReadable(fd));
    EXPECT_LT(loop.nextDueIn(), 0);

    // Work for another mode wakes the driver once; work for its own mode,
    // posted while that waits, wakes it again.
    loop.dispatch([&] { events.push_back("tracking"); }, "tracking");
    EXPECT_TRUE(isReadable(fd));
    EXPECT_TRUE(loop.runOnce());
    EXPECT_FALSE(isReadable(fd));
    EXPECT_LT(loop.nextDueIn(), 0);
    loop.dispatch([&] { events.push_back("default"); }, kDefaultRunLoopMode);
    EXPECT_TRUE(isReadable(fd));
    EXPECT_TRUE(loop.runOnce());
    EXPECT_EQ(events.back(), "default");
    EXPECT_EQ(loop.nextDueIn("tracking"), 0);

    // A timer is a timeout, not a wake-up.
    auto timer = Timer::scheduled(
        2, false, [&](Timer&) { events.push_back("timer"); }, kDefaultRunLoopMode, loop);
    EXPECT_DOUBLE_EQ(loop.nextDueIn(), 2);
    EXPECT_FALSE(isReadable(fd));

    // A stop during a pass is the driver's cue to end its own loop.
    loop.dispatch([&] { loop.stop(); });
    EXPECT_FALSE(loop.runOnce());
    EXPECT_TRUE(loop.runOnce());
}

TEST(RunLoopDriver, APollDrivenLoopRunsTimersAndWorkFromOtherThreads) {
    RunLoop loop;
    const int fd = loop.wakeUpFd();
    constexpr int kPosts = 200;
    int received = 0;
    int ticks = 0;
    auto tick = Timer::scheduled(
        0.01, true, [&](Timer&) { ++ticks; }, kDefaultRunLoopMode, loop);
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i) loop.dispatch([&] { ++received; });
    });
    // A bounded driver: at most 30 s of waiting in all.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((received < kPosts || ticks < 3) && std::chrono::steady_clock::now() < deadline) {
        double due = loop.nextDueIn();
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, due < 0 ? 1000 : int(std::ceil(due * 1000)));
        loop.runOnce();
    }
    poster.join();
    tick->invalidate();
    EXPECT_EQ(received, kPosts);
    EXPECT_GE(ticks, 3);
}

// Timers are safe to invalidate or drop from their own callback, one-shot or
// repeating; dropping only the owner's handle leaves a timer scheduled.
TEST_F(RunLoopTest, TimerCallbacksMayInvalidateOrDropTheirOwnTimer) {
    struct Case {
        const char* name;
        bool repeats;
        bool invalidates;
        bool drops;
        int expectedFirings;  // over 3.5 s of a 1 s timer
    };
    const std::vector<Case> cases = {
        {"one-shot, invalidated", false, true, false, 1},
        {"one-shot, dropped", false, false, true, 1},
        {"one-shot, both", false, true, true, 1},
        {"repeating, invalidated", true, true, false, 1},
        {"repeating, dropped: still scheduled", true, false, true, 3},
        {"repeating, both", true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Timer> held;
        int firings = 0;
        held = Timer::scheduled(
            1, c.repeats,
            [&](Timer& t) {
                ++firings;
                if (c.invalidates) t.invalidate();
                if (c.drops) held.reset();
                EXPECT_EQ(t.isValid(), !c.invalidates);
            },
            kDefaultRunLoopMode, loop);
        std::weak_ptr<Timer> watch = held;
        loop.runFor(3.5);
        EXPECT_EQ(firings, c.expectedFirings);
        if (auto timer = watch.lock()) timer->invalidate();
        held.reset();
        EXPECT_TRUE(watch.expired());
    }
}

// A callback that runs the loop (a nested run) must not see its own timer fire
// again inside it; other timers go on firing there.
TEST_F(RunLoopTest, ATimerDoesNotFireAgainFromARunInsideItsOwnCallback) {
    for (bool repeats : {false, true}) {
        SCOPED_TRACE(repeats ? "repeating" : "one-shot");
        int own = 0;
        int ownAfterNestedRun = 0;
        int others = 0;
        auto other = Timer::scheduled(
            0.5, true, [&](Timer&) { ++others; }, kDefaultRunLoopMode, loop);
        auto timer = Timer::scheduled(
            1, repeats,
            [&](Timer&) {
                if (++own > 1) return;
                loop.runFor(3);
                ownAfterNestedRun = own;
            },
            kDefaultRunLoopMode, loop);
        loop.runFor(1);
        EXPECT_EQ(ownAfterNestedRun, 1);
        EXPECT_EQ(others, 8);  // at 0.5 and 1 s, then six times in the nested 3 s
        timer->invalidate();
        other->invalidate();
    }
}
