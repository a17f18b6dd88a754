#include "platform/core/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/core/RunLoop.h"

using namespace platform;

TEST(DispatchQueueTest, MainQueueRunsOnTheMainLoopInOrder) {
    std::vector<int> order;
    DispatchQueue::main().async([&] { order.push_back(1); });
    DispatchQueue::main().async([&] { order.push_back(2); });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return order.size() == 2; }, 5));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(DispatchQueueTest, MainAsyncAfterWaitsInVirtualTime) {
    RunLoop::main().useVirtualClock();
    bool ran = false;
    DispatchQueue::main().asyncAfter(2.4, [&] { ran = true; });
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
            for (int spin = 0; spin < 5000 && arrived.load() < 2; ++spin) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (arrived.load() == 2) ++done;
            DispatchQueue::main().async([] {});
        });
    }
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load() == 2; }, 10));
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(DispatchQueueTest, GlobalOnMainLoopIsDeterministic) {
    RunLoop::main().useVirtualClock();
    DispatchQueue::setGlobalRunsOnMainLoop(true);
    std::vector<int> order;
    DispatchQueue::global().asyncAfter(1, [&] { order.push_back(2); });
    DispatchQueue::global().async([&] { order.push_back(1); });
    RunLoop::main().runFor(1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    DispatchQueue::setGlobalRunsOnMainLoop(false);
    RunLoop::main().useRealClock();
}
