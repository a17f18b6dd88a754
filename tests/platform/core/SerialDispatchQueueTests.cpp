#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/core/DispatchQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/core/SerialDispatchQueue.h"

using namespace platform;

namespace {

constexpr double kWait = 10;

// Waits on the main loop for a count that blocks on other threads raise; each block wakes
// the loop by posting to it.
bool waitFor(const std::atomic<int>& count, int expected) {
    return RunLoop::main().runUntil([&] { return count.load() >= expected; }, kWait);
}

}  // namespace

TEST(SerialDispatchQueueTest, RunsBlocksOneAtATimeInOrderOnOneThreadThatIsNotMain) {
    SerialDispatchQueue queue("serial-test");
    constexpr int kBlocks = 200;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<int> done{0};
    // Two producers: each one's blocks keep their order, and no two blocks overlap.
    auto produce = [&](int first) {
        for (int i = first; i < kBlocks; i += 2) {
            queue.async([&, i] {
                const int now = ++inside;
                mostInside = std::max(mostInside.load(), now);
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
                std::this_thread::yield();
                --inside;
                ++done;
                DispatchQueue::main().async([] {});
            });
        }
    };
    std::thread other(produce, 1);
    produce(0);
    other.join();

    ASSERT_TRUE(waitFor(done, kBlocks));
    EXPECT_EQ(mostInside.load(), 1);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kBlocks));
    for (int parity : {0, 1}) {
        int last = -1;
        for (int value : order) {
            if (value % 2 != parity) continue;
            EXPECT_GT(value, last);
            last = value;
        }
    }
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(SerialDispatchQueueTest, DelayedBlocksRunWhenDueAfterEarlierWork) {
    SerialDispatchQueue queue("serial-test");
    std::mutex mutex;
    std::vector<std::string> order;
    std::atomic<int> done{0};
    auto record = [&](std::string name) {
        return [&, name] {
            {
                std::lock_guard lock(mutex);
                order.push_back(name);
            }
            ++done;
            DispatchQueue::main().async([] {});
        };
    };
    queue.asyncAfter(0.06, record("later"));
    queue.asyncAfter(0.03, record("sooner"));
    queue.async(record("now"));
    queue.asyncAfter(-1, record("negative delay"));
    ASSERT_TRUE(waitFor(done, 4));
    EXPECT_EQ(order, (std::vector<std::string>{"now", "negative delay", "sooner", "later"}));
}

TEST(SerialDispatchQueueTest, PostsWhileTheQueueWaitsForADelayedBlock) {
    // Posts that come while the thread waits for a due time grow the queue's storage under
    // it; the sanitizer build sees a wait that still reads the old storage.
    SerialDispatchQueue queue("serial-test");
    std::atomic<int> done{0};
    queue.asyncAfter(3600, [] {});
    for (int round = 1; round <= 16; ++round) {
        // Once this block has run, the thread waits for the delayed blocks again.
        queue.async([&] {
            ++done;
            DispatchQueue::main().async([] {});
        });
        ASSERT_TRUE(waitFor(done, round));
        for (int i = 0; i < 8; ++i) queue.asyncAfter(3600 + round, [] {});
    }
}

TEST(SerialDispatchQueueTest, IsCurrentOnlyInsideItsOwnBlocks) {
    SerialDispatchQueue queue("serial-test");
    SerialDispatchQueue other("other-test");
    std::atomic<int> done{0};
    std::atomic<bool> onQueue{false};
    std::atomic<bool> onOther{true};
    queue.async([&] {
        onQueue = queue.isCurrent();
        onOther = other.isCurrent();
        ++done;
        DispatchQueue::main().async([] {});
    });
    ASSERT_TRUE(waitFor(done, 1));
    EXPECT_TRUE(onQueue.load());
    EXPECT_FALSE(onOther.load());
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialDispatchQueueTest, DestructionRunsPostedBlocksAndDropsDelayedOnes) {
    int ran = 0;  // read only after the queue's thread has been joined
    auto delayedCapture = std::make_shared<int>(0);
    bool delayedRan = false;
    {
        SerialDispatchQueue queue("serial-test");
        for (int i = 0; i < 100; ++i) queue.async([&] { ++ran; });
        queue.asyncAfter(3600, [&, delayedCapture] { delayedRan = true; });
    }
    EXPECT_EQ(ran, 100);
    EXPECT_FALSE(delayedRan);
    EXPECT_EQ(delayedCapture.use_count(), 1) << "the dropped block's captures are released";
}

TEST(SerialDispatchQueueTest, QueueDroppedFromItsOwnBlockFinishesWithoutDeadlock) {
    auto queue = std::make_shared<SerialDispatchQueue>("serial-test");
    std::atomic<int> done{0};
    std::atomic<bool> wasCurrent{false};
    auto* raw = queue.get();
    // The last reference travels into a block and is dropped there: the queue cannot join
    // its own thread.
    raw->async([&, last = std::move(queue)]() mutable {
        wasCurrent = last->isCurrent();
        last.reset();
        ++done;
        DispatchQueue::main().async([] {});
    });
    ASSERT_TRUE(waitFor(done, 1));
    EXPECT_TRUE(wasCurrent.load());
}
