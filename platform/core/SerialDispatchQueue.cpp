#include "platform/core/SerialDispatchQueue.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace platform {

namespace {
using Clock = std::chrono::steady_clock;
}

struct SerialDispatchQueue::State {
    struct Item {
        Clock::time_point due;
        unsigned long long sequence;
        std::function<void()> block;
        bool operator>(const Item& other) const {
            return due != other.due ? due > other.due : sequence > other.sequence;
        }
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> items;
    unsigned long long sequence = 0;
    bool stopping = false;
    std::thread::id worker;
    std::thread thread;

    void post(Clock::duration delay, std::function<void()> block) {
        // The clock is read under the lock, so that due order and posting order agree. The
        // wake-up happens under it too: once the lock is free, a destructor may be on its way
        // to ending the state.
        std::lock_guard lock(mutex);
        items.push({Clock::now() + delay, sequence++, std::move(block)});
        wake.notify_one();
    }

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!items.empty() && items.top().due <= Clock::now()) {
                auto block = std::move(const_cast<Item&>(items.top()).block);
                items.pop();
                lock.unlock();
                block();
                // The block's captures go before the lock is taken again, so that a
                // destructor among them may post to this queue.
                block = nullptr;
                lock.lock();
                continue;
            }
            if (stopping) break;
            if (items.empty()) {
                wake.wait(lock);
            } else {
                // A copy: a post while waiting may move the queue's storage.
                const auto due = items.top().due;
                wake.wait_until(lock, due);
            }
        }
        // Delayed blocks that were not due yet are dropped; their captures go here, on
        // the queue's thread, outside the lock.
        auto dropped = std::move(items);
        lock.unlock();
    }
};

SerialDispatchQueue::SerialDispatchQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    std::lock_guard lock(state_->mutex);
    // The thread holds the state too, so that it can outlive a queue dropped on that thread.
    state_->thread = std::thread([state = state_] { state->work(); });
    state_->worker = state_->thread.get_id();
    pthread_setname_np(state_->thread.native_handle(), label_.substr(0, 15).c_str());
}

SerialDispatchQueue::~SerialDispatchQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (std::this_thread::get_id() == state_->worker) {
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

void SerialDispatchQueue::async(std::function<void()> block) {
    state_->post(Clock::duration::zero(), std::move(block));
}

void SerialDispatchQueue::asyncAfter(double seconds, std::function<void()> block) {
    // NaN and negative delays mean now; a delay past a few decades would overflow the clock.
    constexpr double kLongestDelay = 1e9;
    const auto delay = std::chrono::duration<double>(
        seconds > 0 ? (seconds < kLongestDelay ? seconds : kLongestDelay) : 0.0);
    state_->post(std::chrono::duration_cast<Clock::duration>(delay), std::move(block));
}

bool SerialDispatchQueue::isCurrent() const { return std::this_thread::get_id() == state_->worker; }

}  // namespace platform
