#include "platform/curl/WorkerPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::curl {

// Threads hold the state too, so that a job which destroys the pool (from
// its own thread) never pulls the queue from under the others.
struct WorkerPool::State {
    explicit State(std::size_t maximum) : maximumThreads(std::max<std::size_t>(1, maximum)) {}

    const std::size_t maximumThreads;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable wakeUp;
    std::deque<Job> queue;
    std::vector<std::thread> threads;  // not yet joined
    std::size_t liveThreads = 0;
    std::size_t idleThreads = 0;
};

WorkerPool::WorkerPool(std::size_t maximumThreads)
    : state_(std::make_shared<State>(maximumThreads)) {}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::isStopping() const { return state_->stopping.load(); }

void WorkerPool::submit(Job job) {
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(job));
        // A woken idle thread leaves the idle count only when it takes its
        // job, so comparing with the queue never counts a thread twice.
        if (state_->queue.size() > state_->idleThreads &&
            state_->liveThreads < state_->maximumThreads) {
            ++state_->liveThreads;
            state_->threads.emplace_back([state = state_] { work(state); });
        }
    }
    state_->wakeUp.notify_one();
}

void WorkerPool::stop() {
    const auto self = std::this_thread::get_id();
    bool isCalledFromJob = false;
    // Threads started for jobs submitted meanwhile are joined in a later round.
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;
            threads.swap(state_->threads);
        }
        state_->stopping.notify_all();
        state_->wakeUp.notify_all();
        if (threads.empty()) break;
        for (auto& thread : threads) {
            if (thread.get_id() == self) {
                isCalledFromJob = true;
                thread.detach();
            } else {
                thread.join();
            }
        }
    }
    if (!isCalledFromJob) return;
    // This is a pool thread, and perhaps the only one: run what is still
    // queued here, cancelled, before returning.
    for (;;) {
        Job job;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->queue.empty()) return;
            job = std::move(state_->queue.front());
            state_->queue.pop_front();
        }
        job(state_->stopping);
    }
}

void WorkerPool::work(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        ++state->idleThreads;
        state->wakeUp.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
        --state->idleThreads;
        if (state->queue.empty()) {
            --state->liveThreads;
            return;
        }
        Job job = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();
        job(state->stopping);
        // What the job holds goes here, outside the lock.
        job = nullptr;
        lock.lock();
    }
}

}  // namespace platform::curl
