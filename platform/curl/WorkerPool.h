#pragma once
// Threads that run jobs, at most `maximumThreads` at a time, started as work
// arrives and kept until stop(). The thread rule, which owners pass on to
// their callers (an upload's completion handler, a mail's outcome):
// - every job runs exactly once, on one of the pool's threads, never on the
//   thread that submits it or stops the pool;
// - a job that has not started when stop() is called still runs, with
//   `stopping` already set, so that it reports its cancellation from the
//   same kind of thread as any other outcome; so does a job submitted after
//   stop();
// - stop() returns once every job submitted before it has returned. Called
//   from a job (an outcome handler that drops the pool's owner), it cannot
//   wait for that job: it waits for all the others.
// Jobs must not wait for the thread that stops the pool (a synchronous hop to
// it would deadlock); posting to it is fine.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/core/Export.h"

namespace platform::curl {

class BW_EXPORT WorkerPool {
public:
    // `stopping` turns true, and is notified (std::atomic::notify_all), when
    // stop() is called: long work polls it (a curl progress callback) or
    // waits on it. It stays valid while the job runs.
    using Job = std::function<void(const std::atomic<bool>& stopping)>;

    explicit WorkerPool(std::size_t maximumThreads);
    // stop().
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(Job job);
    void stop();
    bool isStopping() const;

private:
    struct State;
    static void work(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

}  // namespace platform::curl
