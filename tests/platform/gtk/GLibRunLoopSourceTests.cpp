// The main run loop driven from GLib's main loop: work posted by other threads wakes it,
// timers fire in order and never early, GLib's own sources run between passes, and an idle
// loop sleeps instead of spinning.

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/gtk/GLibRunLoopSource.h"

namespace {

using platform::RunLoop;
using platform::Timer;
using platform::gtk::GLibRunLoopSource;

// Each test gets a fresh GMainContext, pushed as the thread default, and a 20 s guard timeout
// attached to it; the guard is the only thing that ends a run that never reaches its own stop.
class GLibRunLoopSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        // A stuck loop fails the test instead of hanging it.
        guard_ = g_timeout_source_new_seconds(20);
        // On expiry the guard records a failure and ends the run by posting a stop through the run
        // loop, the same way the tests end their runs; G_SOURCE_REMOVE keeps it from firing twice.
        g_source_set_callback(
            guard_,
            [](gpointer) -> gboolean {
                ADD_FAILURE() << "the loop did not stop";
                RunLoop::main().dispatch([] { RunLoop::main().stop(); });
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
        g_source_attach(guard_, context_);
    }
    // g_source_destroy detaches the guard whether or not it fired, and the unref then drops the
    // reference that g_timeout_source_new returned; both happen before the context is popped and
    // released.
    void TearDown() override {
        g_source_destroy(guard_);
        g_source_unref(guard_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    GMainContext* context_ = nullptr;
    GSource* guard_ = nullptr;
};

// The worker posts three blocks; run() returns only once block 2 has called stop, so by then all
// three ran, and the test expects them in posting order and on the thread that called run(). The
// worker is joined only after run() returns.
TEST_F(GLibRunLoopSourceTest, WorkPostedByAnotherThreadWakesTheLoopAndRunsOnTheMainThread) {
    GLibRunLoopSource source(RunLoop::main(), context_);
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> ran;
    std::thread::id ranOn;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            RunLoop::main().dispatch([&, i] {
                ran.push_back(i);
                ranOn = std::this_thread::get_id();
                if (i == 2) RunLoop::main().stop();
            });
        }
    });
    source.run();
    worker.join();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ranOn, mainThread);
}

// The timers are created as 3, 1, 2 with delays of 45, 15 and 30 ms, so firing by due date must
// give 1, 2, 3; each one records now() against its own fireDate() to show none fired early.
TEST_F(GLibRunLoopSourceTest, TimersFireInTheirOrderAndNeverBeforeTheyAreDue) {
    GLibRunLoopSource source(RunLoop::main(), context_);
    struct Fired {
        int id;
        double at;
        double due;
    };
    std::vector<Fired> fired;
    // The vector holds the shared_ptrs for the whole run, so no timer is released before it fires.
    std::vector<std::shared_ptr<Timer>> timers;
    for (auto [id, delay] : {std::pair{3, 0.045}, std::pair{1, 0.015}, std::pair{2, 0.03}}) {
        timers.push_back(Timer::scheduled(delay, false, [&, id](Timer& timer) {
            fired.push_back({id, RunLoop::main().now(), timer.fireDate()});
            if (fired.size() == 3) RunLoop::main().stop();
        }));
    }
    source.run();
    ASSERT_EQ(fired.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fired[i].id, i + 1);
        EXPECT_GE(fired[i].at, fired[i].due);
    }
}

// The expected order is glib, runloop, glib again: the idle source posts a block, that block
// attaches a second idle source, and that source posts the stop. Each side's work only happens if
// the other side lets go between passes.
TEST_F(GLibRunLoopSourceTest, GLibSourcesAndRunLoopWorkTakeTurnsOnOneThread) {
    GLibRunLoopSource source(RunLoop::main(), context_);
    std::vector<std::string> order;
    // An idle GLib source posts to the run loop, whose block adds another GLib source.
    struct State {
        std::vector<std::string>* order;
        GMainContext* context;
    } state{&order, context_};
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<State*>(data);
            s->order->push_back("glib");
            RunLoop::main().dispatch([s] {
                s->order->push_back("runloop");
                GSource* again = g_idle_source_new();
                g_source_set_callback(
                    again,
                    [](gpointer data) -> gboolean {
                        static_cast<State*>(data)->order->push_back("glib again");
                        RunLoop::main().dispatch([] { RunLoop::main().stop(); });
                        return G_SOURCE_REMOVE;
                    },
                    s, nullptr);
                // Attaching gives the context its own reference, so the unref right after leaves
                // the source alive until its callback returns G_SOURCE_REMOVE; the same applies to
                // idle below.
                g_source_attach(again, s->context);
                g_source_unref(again);
            });
            return G_SOURCE_REMOVE;
        },
        &state, nullptr);
    g_source_attach(idle, context_);
    g_source_unref(idle);
    source.run();
    EXPECT_EQ(order, (std::vector<std::string>{"glib", "runloop", "glib again"}));
}

// This test drives the context with blocking g_main_context_iteration calls instead of run(). The
// cap of 1000 stops a spinning loop from running on, and the assertions then require at most 3
// iterations and at most 2 passes() for a 0.2 s wait.
TEST_F(GLibRunLoopSourceTest, AnIdleLoopSleepsUntilItsTimerIsDue) {
    GLibRunLoopSource source(RunLoop::main(), context_);
    bool fired = false;
    auto timer = Timer::scheduled(0.2, false, [&](Timer&) { fired = true; });
    // Each iteration that returns without the timer having fired is a wake-up for nothing; a
    // loop that spun would count thousands in 0.2 s.
    int iterations = 0;
    while (!fired && iterations < 1000) {
        g_main_context_iteration(context_, TRUE);
        ++iterations;
    }
    EXPECT_TRUE(fired);
    EXPECT_LE(iterations, 3);
    EXPECT_LE(source.passes(), 2u);
}

// Each loop turn posts one block that counts and stops, then runs, so runs reaching 2 shows the
// first stop did not leak into the second run.
TEST_F(GLibRunLoopSourceTest, AStopEndsOnlyTheRunItArrivesIn) {
    GLibRunLoopSource source(RunLoop::main(), context_);
    int runs = 0;
    for (int i = 0; i < 2; ++i) {
        RunLoop::main().dispatch([&] {
            ++runs;
            RunLoop::main().stop();
        });
        source.run();
    }
    EXPECT_EQ(runs, 2);
    // Work posted after the last run waits for the next one.
    bool later = false;
    RunLoop::main().dispatch([&] { later = true; });
    EXPECT_FALSE(later);
    // The stop is posted after the block that sets later, so that block runs before this run ends.
    RunLoop::main().dispatch([] { RunLoop::main().stop(); });
    source.run();
    EXPECT_TRUE(later);
}

}  // namespace
