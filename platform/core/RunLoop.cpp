#include "platform/core/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace platform {

namespace {

double realSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<uint64_t> timerOrder{0};

// The smallest interval a repeating timer may have, so that a zero interval
// cannot spin the loop.
constexpr double kMinimumInterval = 0.0001;

// Spans add up in floating point (2.3 s then 0.1 s); a timer due within this
// much of a span's end belongs to that span.
constexpr double kDueTolerance = 1e-7;

struct MainLoopHolder {
    RunLoop loop;
    std::thread::id thread = std::this_thread::get_id();
};

// Never destroyed: worker threads may still post to the main loop while the
// process exits, after function-local statics have gone.
MainLoopHolder& mainHolder() {
    static MainLoopHolder* holder = new MainLoopHolder;
    return *holder;
}

}  // namespace

RunLoop& RunLoop::main() { return mainHolder().loop; }

RunLoop& RunLoop::current() {
    if (std::this_thread::get_id() == mainHolder().thread) return main();
    thread_local RunLoop threadLoop;
    return threadLoop;
}

RunLoop::RunLoop() = default;
RunLoop::~RunLoop() {
    // Timers may outlive the loop through their owners; they must not point back.
    for (auto& timer : timers_) {
        timer->valid_ = false;
        timer->loop_ = nullptr;
    }
}

void RunLoop::useVirtualClock() {
    std::lock_guard lock(mutex_);
    if (!virtual_) virtualNow_ = std::floor(realSeconds());
    virtual_ = true;
}

void RunLoop::useRealClock() {
    std::lock_guard lock(mutex_);
    virtual_ = false;
}

bool RunLoop::isVirtual() const {
    std::lock_guard lock(mutex_);
    return virtual_;
}

double RunLoop::now() const {
    std::lock_guard lock(mutex_);
    return virtual_ ? virtualNow_ : realSeconds();
}

void RunLoop::advanceTo(double time) {
    std::lock_guard lock(mutex_);
    if (virtual_ && time > virtualNow_) virtualNow_ = time;
}

void RunLoop::dispatch(std::function<void()> block, const RunLoopMode& mode) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back({std::move(block), mode});
    }
    wake_.notify_all();
}

bool RunLoop::modeMatches(const RunLoopMode& itemMode, const RunLoopMode& runMode) {
    return itemMode == kCommonRunLoopModes || itemMode == runMode;
}

bool RunLoop::hasPosted(const RunLoopMode& mode) const {
    return std::any_of(posted_.begin(), posted_.end(),
                       [&](const Posted& p) { return modeMatches(p.mode, mode); });
}

bool RunLoop::runPosted(const RunLoopMode& mode) {
    std::vector<Posted> ready;
    {
        std::lock_guard lock(mutex_);
        auto split = std::stable_partition(posted_.begin(), posted_.end(), [&](const Posted& p) {
            return !modeMatches(p.mode, mode);
        });
        std::move(split, posted_.end(), std::back_inserter(ready));
        posted_.erase(split, posted_.end());
    }
    for (auto& item : ready) item.block();
    return !ready.empty();
}

std::shared_ptr<Timer> RunLoop::earliestTimer(const RunLoopMode& mode) const {
    std::shared_ptr<Timer> best;
    for (const auto& timer : timers_) {
        if (!timer->valid_ || !modeMatches(timer->mode_, mode)) continue;
        if (!best || timer->fireDate_ < best->fireDate_ ||
            (timer->fireDate_ == best->fireDate_ && timer->order_ < best->order_)) {
            best = timer;
        }
    }
    return best;
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer) { timers_.push_back(timer); }

void RunLoop::removeTimer(const Timer* timer) {
    std::erase_if(timers_, [&](const std::shared_ptr<Timer>& t) { return t.get() == timer; });
}

void RunLoop::fire(const std::shared_ptr<Timer>& timer) {
    double current = now();
    if (timer->repeats_) {
        // A late repeating timer fires once and then keeps its original rhythm.
        double next = timer->fireDate_ + timer->interval_;
        if (next <= current) {
            double missed = std::floor((current - timer->fireDate_) / timer->interval_);
            next = timer->fireDate_ + (missed + 1) * timer->interval_;
        }
        timer->fireDate_ = next;
        timer->order_ = timerOrder++;
        timer->callback_(*timer);
    } else {
        timer->callback_(*timer);
        timer->invalidate();
    }
}

void RunLoop::runOnce(const RunLoopMode& mode) {
    modeStack_.push_back(mode);
    runPosted(mode);
    for (;;) {
        auto timer = earliestTimer(mode);
        if (!timer || timer->fireDate_ > now() + kDueTolerance) break;
        fire(timer);
        runPosted(mode);
    }
    modeStack_.pop_back();
}

double RunLoop::nextDueIn(const RunLoopMode& mode) const {
    {
        std::lock_guard lock(mutex_);
        if (hasPosted(mode)) return 0;
    }
    auto timer = earliestTimer(mode);
    if (!timer) return -1;
    return std::max(0.0, timer->fireDate_ - now());
}

void RunLoop::runFor(double seconds, const RunLoopMode& mode) {
    double deadline = now() + seconds;
    runLoop([] { return false; }, seconds, mode, false);
    advanceTo(deadline);
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds,
                       const RunLoopMode& mode) {
    return runLoop(done, timeoutSeconds, mode, true);
}

bool RunLoop::runLoop(const std::function<bool()>& done, double timeoutSeconds,
                      const RunLoopMode& mode, bool waitForOtherThreads) {
    modeStack_.push_back(mode);
    const double deadline = now() + timeoutSeconds;
    const double realDeadline = realSeconds() + timeoutSeconds;
    bool result = false;
    for (;;) {
        if (done()) {
            result = true;
            break;
        }
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_) break;
        }
        if (runPosted(mode)) continue;
        auto timer = earliestTimer(mode);
        if (timer && timer->fireDate_ <= now() + kDueTolerance) {
            fire(timer);
            continue;
        }
        if (isVirtual()) {
            if (timer && timer->fireDate_ <= deadline + kDueTolerance) {
                advanceTo(timer->fireDate_);
                continue;
            }
            // Nothing more is due in virtual time; only other threads can bring work.
            if (!waitForOtherThreads) break;
            std::unique_lock lock(mutex_);
            if (realSeconds() >= realDeadline) break;
            auto wait = std::chrono::duration<double>(std::min(realDeadline - realSeconds(), 0.05));
            wake_.wait_for(lock, wait, [&] { return hasPosted(mode) || stopRequested_; });
            if (!hasPosted(mode) && realSeconds() >= realDeadline) break;
            continue;
        }
        double current = now();
        if (current >= deadline) break;
        double until = timer ? std::min(timer->fireDate_, deadline) : deadline;
        std::unique_lock lock(mutex_);
        auto wait = std::chrono::duration<double>(std::max(0.0, until - current));
        wake_.wait_for(lock, wait, [&] { return hasPosted(mode) || stopRequested_; });
    }
    modeStack_.pop_back();
    return result || done();
}

void RunLoop::run(const RunLoopMode& mode) {
    runLoop([] { return false; }, std::numeric_limits<double>::infinity(), mode, true);
    std::lock_guard lock(mutex_);
    stopRequested_ = false;
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

RunLoopMode RunLoop::currentMode() const { return modeStack_.empty() ? "" : modeStack_.back(); }

Timer::Timer(double interval, bool repeats, Callback callback, RunLoopMode mode, RunLoop& loop)
    : interval_(repeats ? std::max(interval, kMinimumInterval) : std::max(interval, 0.0)),
      repeats_(repeats),
      callback_(std::move(callback)),
      mode_(std::move(mode)),
      loop_(&loop) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback,
                                        const RunLoopMode& mode, RunLoop& loop) {
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(callback), mode, loop));
    timer->fireDate_ = loop.now() + timer->interval_;
    timer->order_ = timerOrder++;
    loop.addTimer(timer);
    return timer;
}

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    if (loop_) loop_->removeTimer(this);
}

}  // namespace platform
