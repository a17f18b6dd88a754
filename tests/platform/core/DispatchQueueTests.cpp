/*
 * Tests the main queue, which runs its blocks in order only while the main run loop is pumped, and
 * the global queue, which runs blocks on other threads at once. It also checks delays in virtual
 * and real time. The last test runs a helper program in a subprocess under each order of queue
 * creation and expects it to exit cleanly.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/DispatchQueue.h"
#include "platform/core/RunLoop.h"
#include "tests/support/TemporaryFolder.h"

using namespace platform;

TEST(DispatchQueueTest, MainQueueRunsOnTheMainLoopInOrder) {
    std::vector<int> order;
    DispatchQueue::main().async([&] { order.push_back(1); });
    DispatchQueue::main().async([&] { order.push_back(2); });
    // Blocks run only while the loop is driven; the 5 s limit keeps a lost block from hanging the
    // test.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return order.size() == 2; }, 5));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(DispatchQueueTest, MainAsyncAfterWaitsInVirtualTime) {
    // The main loop is shared by all tests, so the virtual clock is switched back to real time at
    // the end.
    RunLoop::main().useVirtualClock();
    bool ran = false;
    DispatchQueue::main().asyncAfter(2.4, [&] { ran = true; });
    // At 2.3 s the 2.4 s block is not yet due; the next 0.1 s brings the clock to exactly 2.4,
    // where it fires.
    RunLoop::main().runFor(2.3);
    EXPECT_FALSE(ran);
    RunLoop::main().runFor(0.1);
    EXPECT_TRUE(ran);
    RunLoop::main().useRealClock();
}

TEST(DispatchQueueTest, GlobalQueueRunsConcurrentlyOffTheMainThread) {
    // Two blocks that each wait for the other can only finish on two threads.
    std::atomic<int> arrived{0};
    std::atomic<int> done{0};
    std::set<std::thread::id> threads;
    std::mutex mutex;
    for (int i = 0; i < 2; ++i) {
        DispatchQueue::global().async([&] {
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            ++arrived;
            // Waits up to about 5000 × 1 ms for the other block; on one thread the count would
            // never reach 2.
            for (int spin = 0; spin < 5000 && arrived.load() < 2; ++spin) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (arrived.load() == 2) ++done;
            // An empty block wakes the main loop so that runUntil looks at its condition again
            // after done changes.
            DispatchQueue::main().async([] {});
        });
    }
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load() == 2; }, 10));
    EXPECT_EQ(threads.size(), 2u);
    // Neither block may have run on the test's own thread.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(DispatchQueueTest, GlobalDelayedWorkWaitsForItsTimeWithoutHoldingUpLaterWork) {
    using Clock = std::chrono::steady_clock;
    // Shared with the blocks, which would outlive this frame if the wait failed.
    struct Seen {
        std::vector<int> order;  // main thread only
        Clock::time_point posted = Clock::now();
        Clock::time_point delayedRan;
    };
    // Held by shared pointer so the blocks keep it alive even after the test returns.
    auto seen = std::make_shared<Seen>();
    DispatchQueue::global().asyncAfter(0.5, [seen] {
        auto ran = Clock::now();
        DispatchQueue::main().async([seen, ran] {
            seen->delayedRan = ran;
            seen->order.push_back(2);
        });
    });
    DispatchQueue::global().async(
        [seen] { DispatchQueue::main().async([seen] { seen->order.push_back(1); }); });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return seen->order.size() == 2; }, 10));
    EXPECT_EQ(seen->order, (std::vector<int>{1, 2}));
    // The later undelayed block came first, and the delayed one waited at least 500 ms.
    EXPECT_GE(seen->delayedRan - seen->posted, std::chrono::milliseconds(500));
}

// Threads that post while the program exits, in each order the queues can come
// into being, must find them there: the program exits 0, without an abort.
TEST(DispatchQueueExitTest, PostingWhileTheProgramExitsIsSafe) {
    bwtest::TemporaryFolder folder("bw-exit");
    const std::string errors = (folder.path() / "stderr.txt").string();
    for (const char* order : {"pool-first", "main-first", "thread"}) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE(std::string(order) + " #" + std::to_string(attempt));
            // The timeout turns a hang into exit status 124; stderr goes to a file so any message
            // can be checked.
            const std::string command = std::string("timeout 30 '") + EXIT_WHILE_POSTING + "' " +
                                        order + " 2>'" + errors + "'";
            const int status = std::system(command.c_str());
            std::ifstream in(errors);
            const std::string said{std::istreambuf_iterator<char>(in), {}};
            // False when the program was killed by a signal instead of returning.
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << said;  // 124: hung, 134: aborted
            EXPECT_EQ(said, "");
        }
    }
}
