#include "platform/core/DispatchQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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
            Timer::scheduled(seconds, false, [block = std::move(block)](Timer&) { block(); },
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
        for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
    }
    ~GlobalQueue() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& worker : workers_) worker.join();
    }
    void async(std::function<void()> block) override { asyncAfter(0, std::move(block)); }
    void asyncAfter(double seconds, std::function<void()> block) override {
        if (onMainLoop.load()) {
            DispatchQueue::main().asyncAfter(seconds, std::move(block));
            return;
        }
        auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
        {
            std::lock_guard lock(mutex_);
            items_.push({due, sequence_++, std::move(block)});
        }
        wake_.notify_one();
    }

    static inline std::atomic<bool> onMainLoop{false};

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
            if (stopping_) return;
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
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace

DispatchQueue& DispatchQueue::main() {
    static MainQueue queue;
    return queue;
}

DispatchQueue& DispatchQueue::global() {
    static GlobalQueue queue;
    return queue;
}

void DispatchQueue::setGlobalRunsOnMainLoop(bool onMainLoop) { GlobalQueue::onMainLoop = onMainLoop; }

}  // namespace platform
