#include "platform/core/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/core/Fatal.h"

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

int makeWakeUpFd() {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        fatalError(std::string("cannot make the run loop's wake-up fd: ") + std::strerror(errno));
    }
    return fd;
}

}  // namespace

RunLoop& RunLoop::main() { return mainHolder().loop; }

RunLoop& RunLoop::current() {
    if (std::this_thread::get_id() == mainHolder().thread) return main();
    thread_local RunLoop threadLoop;
    return threadLoop;
}

// Marks an invocation as running for its span, so that a stop can find the
// innermost one; a stop meant for it is used up when it ends.
class RunLoop::Running {
public:
    Running(RunLoop& loop, const RunLoopMode& mode) : loop_(loop) {
        std::lock_guard lock(loop_.mutex_);
        loop_.running_.push_back({mode});
        index_ = loop_.running_.size() - 1;
    }
    ~Running() {
        std::lock_guard lock(loop_.mutex_);
        loop_.running_.pop_back();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // With the loop's mutex held.
    bool isStoppedLocked() const { return loop_.running_[index_].stopRequested; }
    bool isStopped() const {
        std::lock_guard lock(loop_.mutex_);
        return isStoppedLocked();
    }

private:
    RunLoop& loop_;
    size_t index_ = 0;
};

RunLoop::RunLoop() : wakeFd_(makeWakeUpFd()) {}

RunLoop::~RunLoop() {
    // Timers may outlive the loop through their owners; they must not point back.
    for (auto& timer : timers_) {
        timer->valid_ = false;
        timer->loop_ = nullptr;
    }
    ::close(wakeFd_);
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

// The fd holds at most one wake-up, written under the mutex together with
// wakeUpPending_, so it is readable exactly while the flag is set. A burst of
// posts costs one write; the next pass uses the wake-up up before it takes the
// queue, so anything posted after that writes a new one. (Waking only when the
// queue goes from empty to non-empty would not do: work of another mode can
// stay queued while the loop runs this one.)
void RunLoop::signalWakeUp() {
    if (wakeUpPending_) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
    wakeUpPending_ = true;
}

void RunLoop::consumeWakeUp() {
    if (!wakeUpPending_) return;
    uint64_t count = 0;
    [[maybe_unused]] ssize_t read = ::read(wakeFd_, &count, sizeof count);
    wakeUpPending_ = false;
}

void RunLoop::waitForWakeUp(double seconds) const {
    pollfd wake{wakeFd_, POLLIN, 0};
    if (!std::isfinite(seconds)) {
        ::ppoll(&wake, 1, nullptr, nullptr);
        return;
    }
    // Rounded up, so that the loop never wakes just before a timer and spins.
    const double whole = std::floor(std::max(0.0, seconds));
    timespec timeout{static_cast<time_t>(whole),
                     static_cast<long>(std::ceil((std::max(0.0, seconds) - whole) * 1e9))};
    if (timeout.tv_nsec >= 1000000000L) {
        ++timeout.tv_sec;
        timeout.tv_nsec -= 1000000000L;
    }
    // An interrupted wait returns early; the caller looks again.
    ::ppoll(&wake, 1, &timeout, nullptr);
}

void RunLoop::dispatch(std::function<void()> block, const RunLoopMode& mode) {
    std::lock_guard lock(mutex_);
    posted_.push_back({std::move(block), mode});
    signalWakeUp();
}

bool RunLoop::modeMatches(const RunLoopMode& itemMode, const RunLoopMode& runMode) {
    return itemMode == kCommonRunLoopModes || itemMode == runMode;
}

bool RunLoop::hasPosted(const RunLoopMode& mode) const {
    return std::any_of(posted_.begin(), posted_.end(),
                       [&](const Posted& p) { return modeMatches(p.mode, mode); });
}

// Takes the work of the mode posted so far and runs that snapshot; what it
// posts meanwhile waits for the next pass.
bool RunLoop::runPosted(const RunLoopMode& mode) {
    std::vector<Posted> ready;
    {
        std::lock_guard lock(mutex_);
        consumeWakeUp();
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
        if (!timer->valid_ || timer->firing_ || !modeMatches(timer->mode_, mode)) continue;
        // Never due: waiting for it (or moving a virtual clock to it) would be forever.
        if (!std::isfinite(timer->fireDate_)) continue;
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
    }
    // The caller's reference keeps the timer alive through its callback, even
    // when the callback invalidates it and its owner lets it go.
    timer->firing_ = true;
    timer->callback_(*timer);
    timer->firing_ = false;
    if (!timer->repeats_) timer->invalidate();
}

bool RunLoop::runOnce(const RunLoopMode& mode) {
    Running running(*this, mode);
    runPosted(mode);
    // Only timers due when the pass began, so that a pass always ends even
    // when callbacks take longer than their timers' intervals.
    const double passTime = now();
    while (!running.isStopped()) {
        auto timer = earliestTimer(mode);
        if (!timer || timer->fireDate_ > passTime + kDueTolerance) break;
        fire(timer);
        runPosted(mode);
    }
    return !running.isStopped();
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
    bool stopped = false;
    runLoop([] { return false; }, seconds, mode, false, &stopped);
    if (!stopped) advanceTo(deadline);
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds,
                       const RunLoopMode& mode) {
    return runLoop(done, timeoutSeconds, mode, true);
}

bool RunLoop::runLoop(const std::function<bool()>& done, double timeoutSeconds,
                      const RunLoopMode& mode, bool waitForOtherThreads, bool* stopped) {
    Running running(*this, mode);
    const double deadline = now() + timeoutSeconds;
    const double realDeadline = realSeconds() + timeoutSeconds;
    for (;;) {
        bool stopRequested = false;
        {
            // Used up before looking, so that whatever arrives from now on
            // (work or a stop) ends the wait below at once.
            std::lock_guard lock(mutex_);
            consumeWakeUp();
            stopRequested = running.isStoppedLocked();
        }
        if (done()) return true;
        if (stopRequested) {
            if (stopped) *stopped = true;
            return false;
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
            const double left = realDeadline - realSeconds();
            if (left <= 0) break;
            waitForWakeUp(left);
            continue;
        }
        const double current = now();
        if (current >= deadline) break;
        const double until = timer ? std::min(timer->fireDate_, deadline) : deadline;
        waitForWakeUp(until - current);
    }
    return done();
}

void RunLoop::run(const RunLoopMode& mode) {
    runLoop([] { return false; }, std::numeric_limits<double>::infinity(), mode, true);
}

void RunLoop::stop() {
    std::lock_guard lock(mutex_);
    if (running_.empty()) return;
    running_.back().stopRequested = true;
    // A loop waiting on another thread must look again.
    signalWakeUp();
}

RunLoopMode RunLoop::currentMode() const {
    std::lock_guard lock(mutex_);
    return running_.empty() ? "" : running_.back().mode;
}

namespace {

// An interval that is not above zero (NaN included: it orders with nothing and
// would stall the search for the next timer) fires at once, or for a repeating
// timer at the smallest interval. An infinite one never comes due.
double usableInterval(double interval, bool repeats) {
    const double floor = repeats ? kMinimumInterval : 0.0;
    return interval > floor ? interval : floor;
}

}  // namespace

Timer::Timer(double interval, bool repeats, Callback callback, RunLoopMode mode, RunLoop& loop)
    : interval_(usableInterval(interval, repeats)),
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
