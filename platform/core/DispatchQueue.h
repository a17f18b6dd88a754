#pragma once
// Queues of work: main posts to the main run loop; global is a small
// concurrent pool, so a hop through it really can reorder two callbacks.

#include <functional>
#include <memory>

namespace platform {

class DispatchQueue {
public:
    static DispatchQueue& main();
    static DispatchQueue& global();

    virtual ~DispatchQueue() = default;
    virtual void async(std::function<void()> block) = 0;
    virtual void asyncAfter(double seconds, std::function<void()> block) = 0;
    virtual bool isMain() const { return false; }

    // Tests may run global work on the main run loop instead of the pool, so
    // that virtual time governs it too. The pool is the default.
    static void setGlobalRunsOnMainLoop(bool onMainLoop);
};

}  // namespace platform
