#include "platform/core/DispatchQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/core/RunLoop.h"

namespace platform {

namespace {

class MainQueue final : public DispatchQueue {
public:
    void async(std::function<void()> block) override { RunLoop::main().dispatch(std::move(block)); }
    void asyncAfter(double seconds, std::function<void()> block) override {
        // Timers belong to the loop's thread, so schedule from there.
        RunLoop::main().dispatch([seconds, block = std::move(block)]() mutable {
            Timer::scheduled(
                seconds, false, [block = std::move(block)](Timer&) { block(); },
                kCommonRunLoopModes, RunLoop::main());
        });
    }
    bool isMain() const override { return true; }
};

// A fixed pool of workers with a queue ordered by due time.
class GlobalQueue final : public DispatchQueue {
public:
    GlobalQueue() {
        unsigned count = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
        // Never joined: the pool is never destroyed, and a block running at
        // exit (an upload, a block that never ends) must not hold the exit up.
        for (unsigned i = 0; i < count; ++i) std::thread([this] { work(); }).detach();
    }
    void async(std::function<void()> block) override { asyncAfter(0, std::move(block)); }
    void asyncAfter(double seconds, std::function<void()> block) override {
        auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
        {
            std::lock_guard lock(mutex_);
            items_.push({due, sequence_++, std::move(block)});
        }
        wake_.notify_one();
    }

    // At exit, where a destructor of the pool would run. Blocks queued then or
    // later would run among the statics being destroyed, and so would the
    // destructors of what they hold: they are neither run nor destroyed.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Item {
        Clock::time_point due;
        unsigned long long sequence;
        std::function<void()> block;
        bool operator>(const Item& other) const {
            return due != other.due ? due > other.due : sequence > other.sequence;
        }
    };

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (closed_) return;
            if (items_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto due = items_.top().due;
            if (Clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            auto block = std::move(const_cast<Item&>(items_.top()).block);
            items_.pop();
            lock.unlock();
            block();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> items_;
    unsigned long long sequence_ = 0;
    bool closed_ = false;
};

}  // namespace

// Neither queue is ever destroyed (nor is the main run loop): a thread may
// post while the process exits, after function-local statics have gone, and
// must find them whole whichever came into being first.
DispatchQueue& DispatchQueue::main() {
    static DispatchQueue* queue = new MainQueue;
    return *queue;
}

DispatchQueue& DispatchQueue::global() {
    static GlobalQueue* queue = [] {
        auto* pool = new GlobalQueue;
        std::atexit([] { static_cast<GlobalQueue&>(global()).close(); });
        return pool;
    }();
    return *queue;
}

}  // namespace platform
