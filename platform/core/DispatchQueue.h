#pragma once
// Queues of work: main posts to the main run loop; global is a small
// concurrent pool, so a hop through it really can reorder two callbacks.
// Both are there for the whole life of the process, exit included: threads may
// post to them at any time. At exit the pool stops taking work and drops what
// is still queued; blocks it is running then are not waited for.

#include <functional>
#include <memory>

#include "platform/core/Export.h"

namespace platform {

class BW_EXPORT DispatchQueue {
public:
    static DispatchQueue& main();
    static DispatchQueue& global();

    virtual ~DispatchQueue() = default;
    virtual void async(std::function<void()> block) = 0;
    virtual void asyncAfter(double seconds, std::function<void()> block) = 0;
    virtual bool isMain() const { return false; }
};

}  // namespace platform
