#pragma once
// The run loop of a thread: timers, posted blocks and modes. Almost all of the
// application runs on the main thread's loop, as on the phone. Tests switch the
// loop to a virtual clock, so that runFor() fires everything due in a span at
// once, in time order, without waiting.
//
// The loop's vocabulary:
// - dispatch: posts a block from any thread. Blocks run on the loop's thread in
//   the order they were posted; work posted while a pass runs waits for the
//   next pass.
// - Timer: one-shot (fires once, then invalidates itself) or repeating (keeps
//   its rhythm; a late one fires once and skips what it missed). A timer lives
//   on the thread of its loop: schedule, invalidate and drop it there.
// - invalidate, isValid: an invalidated timer never fires again. A callback may
//   invalidate or drop its own timer; a timer never fires again from a nested
//   run inside its own callback. The loop keeps a scheduled timer alive until it
//   is invalidated, so dropping the handle alone leaves it scheduled.
// - modes: the loop runs in one mode at a time; an item of a mode waits while
//   the loop runs another, and items of the common modes run in every mode.
// - stop: ends the innermost run (runFor, runUntil, run or a driver's runOnce)
//   running when it is called, and is used up by it; the runs after it go on
//   as if it had never been. With nothing running it does nothing, since a
//   stop left over for later would end the next, unrelated run at once. From
//   another thread, post a block that calls stop() to end whatever runs when
//   the block does.
//
// Driving the loop from a foreign main loop (the GTK port on GLib), with the
// real clock and on the loop's thread:
// - wakeUpFd() becomes readable when work is posted (or a stop arrives while
//   something runs) and stays readable until the next pass uses the wake-up
//   up. Poll it for input (a GSource's unix fd); never read or close it.
// - nextDueIn() is the timeout for that poll: 0 when work waits, the seconds
//   to the next timer, or a negative value to wait for the fd alone.
// - runOnce() runs one pass when the fd is readable or the timeout has passed:
//   it uses up the wake-up, runs the work posted so far and the timers due
//   when it began (with the work those post, as our own runs do), and
//   answers false when something in the pass called stop(), the driver's cue
//   to end its own loop. Work posted during the pass makes the fd readable
//   again, so the driver comes back at once.
// Our own runs wait the same way: on the fd, with the next timer as timeout.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Export.h"

namespace platform {

using RunLoopMode = std::string;
// A timer in the default mode pauses while the loop runs another mode; items
// in the common modes run in every mode.
inline const RunLoopMode kDefaultRunLoopMode = "default";
inline const RunLoopMode kCommonRunLoopModes = "common";

class Timer;

class BW_EXPORT RunLoop {
public:
    // The loop of the main thread: the thread that first asked for it.
    static RunLoop& main();
    // The loop of the calling thread (the main loop on the main thread).
    static RunLoop& current();
    bool isMain() const { return this == &main(); }

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The loop's clock in seconds. The virtual clock starts where the real one
    // stood and moves only while the loop runs.
    void useVirtualClock();
    void useRealClock();
    bool isVirtual() const;
    double now() const;

    // Thread-safe. Work posted while the loop runs a pass runs on the next one.
    void dispatch(std::function<void()> block, const RunLoopMode& mode = kCommonRunLoopModes);

    // Runs the loop in a mode for a span of the loop's clock. With the virtual
    // clock everything due in the span happens at once, in time order. A stop
    // ends it early, with the clock where the stop left it.
    void runFor(double seconds, const RunLoopMode& mode = kDefaultRunLoopMode);
    // Runs until done() holds, the span has passed or a stop arrives; answers
    // done(). With the virtual clock, waits for work from other threads in real
    // time, bounded by the same span.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds,
                  const RunLoopMode& mode = kDefaultRunLoopMode);
    // Runs until stop() is called.
    void run(const RunLoopMode& mode = kDefaultRunLoopMode);
    // Thread-safe; see the vocabulary above.
    void stop();

    // The mode the loop runs in now; empty when it is not running.
    RunLoopMode currentMode() const;

    // For a foreign main loop that drives this one; see above.
    int wakeUpFd() const { return wakeFd_; }
    double nextDueIn(const RunLoopMode& mode = kDefaultRunLoopMode) const;
    // One pass: posted blocks, then every timer due when it began (and the
    // blocks those post, as a run would). False when it was stopped.
    bool runOnce(const RunLoopMode& mode = kDefaultRunLoopMode);

private:
    friend class Timer;
    struct Posted {
        std::function<void()> block;
        RunLoopMode mode;
    };
    // One running invocation (run, runFor, runUntil or runOnce), innermost last.
    struct Invocation {
        RunLoopMode mode;
        bool stopRequested = false;
    };
    class Running;

    bool runLoop(const std::function<bool()>& done, double timeoutSeconds, const RunLoopMode& mode,
                 bool waitForOtherThreads, bool* stopped = nullptr);
    void addTimer(const std::shared_ptr<Timer>& timer);
    void removeTimer(const Timer* timer);
    static bool modeMatches(const RunLoopMode& itemMode, const RunLoopMode& runMode);
    bool runPosted(const RunLoopMode& mode);
    std::shared_ptr<Timer> earliestTimer(const RunLoopMode& mode) const;
    void fire(const std::shared_ptr<Timer>& timer);
    void advanceTo(double time);
    bool hasPosted(const RunLoopMode& mode) const;
    // Both with mutex_ held.
    void signalWakeUp();
    void consumeWakeUp();
    // Sleeps until the wake-up fd is readable or the seconds have passed
    // (forever when infinite).
    void waitForWakeUp(double seconds) const;

    const int wakeFd_;
    mutable std::mutex mutex_;
    std::vector<Posted> posted_;
    // Whether wakeFd_ holds a wake-up not used up yet: posting then adds none.
    bool wakeUpPending_ = false;
    std::vector<std::shared_ptr<Timer>> timers_;  // loop thread only
    bool virtual_ = false;
    double virtualNow_ = 0;
    std::vector<Invocation> running_;
};

// A one-shot or repeating timer on a run loop. The loop keeps a scheduled timer
// alive until it is invalidated (a one-shot timer invalidates itself after
// firing). Safe to invalidate or drop from its own callback.
class BW_EXPORT Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // An interval not above zero, or NaN, is due at once (a repeating timer
    // takes a small minimum instead); an infinite one never comes due.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback,
                                            const RunLoopMode& mode = kDefaultRunLoopMode,
                                            RunLoop& loop = RunLoop::current());
    ~Timer();

    void invalidate();
    bool isValid() const { return valid_; }
    // When the timer fires next, in the loop's clock.
    double fireDate() const { return fireDate_; }
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    const RunLoopMode& mode() const { return mode_; }

private:
    friend class RunLoop;
    Timer(double interval, bool repeats, Callback callback, RunLoopMode mode, RunLoop& loop);

    double interval_;
    bool repeats_;
    Callback callback_;
    RunLoopMode mode_;
    RunLoop* loop_;
    double fireDate_ = 0;
    bool valid_ = true;
    bool firing_ = false;  // in its callback: a nested run must not fire it again
    uint64_t order_ = 0;   // keeps timers due at one moment in scheduling order
};

}  // namespace platform
