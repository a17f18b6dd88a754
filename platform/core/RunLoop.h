#pragma once
// The run loop of a thread: timers, posted blocks and modes. Almost all of the
// application runs on the main thread's loop, as on the phone. Tests switch the
// loop to a virtual clock, so that runFor() fires everything due in a span at
// once, in time order, without waiting.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

using RunLoopMode = std::string;
// A timer in the default mode pauses while the loop runs another mode; items
// in the common modes run in every mode.
inline const RunLoopMode kDefaultRunLoopMode = "default";
inline const RunLoopMode kCommonRunLoopModes = "common";

class Timer;

class RunLoop {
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

    // Thread-safe. Work posted while the loop runs an iteration runs on the next one.
    void dispatch(std::function<void()> block, const RunLoopMode& mode = kCommonRunLoopModes);

    // Runs the loop in a mode for a span of the loop's clock. With the virtual
    // clock everything due in the span happens at once, in time order.
    void runFor(double seconds, const RunLoopMode& mode = kDefaultRunLoopMode);
    // Runs until done() holds or the span has passed; answers done(). With the
    // virtual clock, waits for work from other threads in real time, bounded by
    // the same span.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds,
                  const RunLoopMode& mode = kDefaultRunLoopMode);
    // Runs until stop() is called.
    void run(const RunLoopMode& mode = kDefaultRunLoopMode);
    void stop();

    // The mode the loop runs in now; empty when it is not running.
    RunLoopMode currentMode() const;

    // Seconds until the next timer of this mode is due (0 when work is
    // waiting), or a negative value when nothing is scheduled. For a foreign
    // main loop (GLib) that drives this one.
    double nextDueIn(const RunLoopMode& mode = kDefaultRunLoopMode) const;
    // Runs one iteration: posted blocks, then every timer due now.
    void runOnce(const RunLoopMode& mode = kDefaultRunLoopMode);

private:
    friend class Timer;
    struct Posted {
        std::function<void()> block;
        RunLoopMode mode;
    };
    bool runLoop(const std::function<bool()>& done, double timeoutSeconds,
                 const RunLoopMode& mode, bool waitForOtherThreads);
    void addTimer(const std::shared_ptr<Timer>& timer);
    void removeTimer(const Timer* timer);
    static bool modeMatches(const RunLoopMode& itemMode, const RunLoopMode& runMode);
    bool runPosted(const RunLoopMode& mode);
    std::shared_ptr<Timer> earliestTimer(const RunLoopMode& mode) const;
    void fire(const std::shared_ptr<Timer>& timer);
    void advanceTo(double time);
    bool hasPosted(const RunLoopMode& mode) const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Posted> posted_;
    std::vector<std::shared_ptr<Timer>> timers_;  // loop thread only
    bool virtual_ = false;
    double virtualNow_ = 0;
    bool stopRequested_ = false;
    std::vector<RunLoopMode> modeStack_;
};

// A one-shot or repeating timer on a run loop. The loop keeps a scheduled timer
// alive until it is invalidated (a one-shot timer invalidates itself after
// firing). Safe to invalidate or drop from its own callback.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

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
    uint64_t order_ = 0;  // keeps timers due at one moment in scheduling order
};

}  // namespace platform
