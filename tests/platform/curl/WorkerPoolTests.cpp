// The worker pool's concurrency, its thread rule and its stop, driven by jobs
// that block until the test (or stop()) lets them go: every wait ends on an
// event, never on a clock.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/curl/WorkerPool.h"

using namespace platform::curl;

namespace {

// A bound for waits that end on events; reached only when the pool is broken.
constexpr auto kBound = std::chrono::seconds(30);

// What the jobs of one test report, guarded by one mutex.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int peak = 0;
    int finished = 0;
    bool isReleased = false;
    std::vector<std::thread::id> threads;
    std::vector<bool> sawStopping;  // at the job's start

    void start(const std::atomic<bool>& stopping) {
        std::lock_guard lock(mutex);
        peak = std::max(peak, ++running);
        threads.push_back(std::this_thread::get_id());
        sawStopping.push_back(stopping.load());
        changed.notify_all();
    }
    void finish() {
        std::lock_guard lock(mutex);
        --running;
        ++finished;
        changed.notify_all();
    }
    void release() {
        std::lock_guard lock(mutex);
        isReleased = true;
        changed.notify_all();
    }
    void waitForRelease() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return isReleased; });
    }
    template <typename Predicate>
    bool waitUntil(Predicate predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kBound, [&] { return predicate(*this); });
    }
};

}  // namespace

TEST(WorkerPoolTests, runsEveryJobOnceAndNeverMoreThanTheMaximumAtATime) {
    Journal journal;
    {
        WorkerPool pool(3);
        for (int i = 0; i < 10; ++i) {
            pool.submit([&journal](const std::atomic<bool>& stopping) {
                journal.start(stopping);
                journal.waitForRelease();
                journal.finish();
            });
        }
        ASSERT_TRUE(journal.waitUntil([](const Journal& j) { return j.running == 3; }));
        journal.release();
        ASSERT_TRUE(journal.waitUntil([](const Journal& j) { return j.finished == 10; }));
    }
    EXPECT_EQ(journal.peak, 3);
    std::set<std::thread::id> threads(journal.threads.begin(), journal.threads.end());
    EXPECT_LE(threads.size(), 3u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    for (bool sawStopping : journal.sawStopping) EXPECT_FALSE(sawStopping);
}

// One thread, one running job that waits for the stop, two queued ones: stop()
// lets the running one end, runs the queued ones as cancelled on the pool's
// thread, and returns only when all three have returned.
TEST(WorkerPoolTests, stopCancelsQueuedJobsOnThePoolsThreadAndWaitsForEveryJob) {
    Journal journal;
    bool sawStopWhileRunning = false;
    WorkerPool pool(1);
    pool.submit([&](const std::atomic<bool>& stopping) {
        journal.start(stopping);
        stopping.wait(false);
        sawStopWhileRunning = stopping.load();
        journal.finish();
    });
    for (int i = 0; i < 2; ++i) {
        pool.submit([&journal](const std::atomic<bool>& stopping) {
            journal.start(stopping);
            journal.finish();
        });
    }
    ASSERT_TRUE(journal.waitUntil([](const Journal& j) { return j.running == 1; }));
    EXPECT_FALSE(pool.isStopping());
    pool.stop();

    EXPECT_TRUE(pool.isStopping());
    EXPECT_EQ(journal.finished, 3);
    EXPECT_TRUE(sawStopWhileRunning);
    EXPECT_EQ(journal.sawStopping, (std::vector<bool>{false, true, true}));
    for (auto thread : journal.threads) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(WorkerPoolTests, aJobSubmittedAfterStopRunsCancelledOnAPoolThread) {
    Journal journal;
    {
        WorkerPool pool(2);
        pool.stop();
        pool.submit([&journal](const std::atomic<bool>& stopping) {
            journal.start(stopping);
            journal.finish();
        });
        ASSERT_TRUE(journal.waitUntil([](const Journal& j) { return j.finished == 1; }));
    }
    EXPECT_EQ(journal.sawStopping, std::vector<bool>{true});
    EXPECT_NE(journal.threads.front(), std::this_thread::get_id());
}

// A job may drop the pool's last owner (as an outcome handler that lets go of
// an upload client does): the destructor cannot wait for its own thread, but
// still runs what is queued, on that pool thread, before it returns.
TEST(WorkerPoolTests, aJobThatDestroysItsPoolStillHasTheQueuedJobsRun) {
    Journal journal;
    auto pool = std::make_unique<WorkerPool>(1);
    WorkerPool* raw = pool.get();
    int finishedWhenDestroyed = -1;
    std::thread::id destroyingThread;
    raw->submit([&](const std::atomic<bool>& stopping) {
        journal.start(stopping);
        journal.waitForRelease();
        destroyingThread = std::this_thread::get_id();
        pool.reset();
        {
            std::lock_guard lock(journal.mutex);
            finishedWhenDestroyed = journal.finished;
        }
        journal.finish();
    });
    for (int i = 0; i < 2; ++i) {
        raw->submit([&journal](const std::atomic<bool>& stopping) {
            journal.start(stopping);
            journal.finish();
        });
    }
    journal.release();
    ASSERT_TRUE(journal.waitUntil([](const Journal& j) { return j.finished == 3; }));
    EXPECT_EQ(finishedWhenDestroyed, 2);
    EXPECT_EQ(journal.sawStopping, (std::vector<bool>{false, true, true}));
    for (auto thread : journal.threads) EXPECT_EQ(thread, destroyingThread);
    EXPECT_NE(destroyingThread, std::this_thread::get_id());
}
