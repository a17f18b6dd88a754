#pragma once
// A queue whose blocks run one at a time, in the order they became due, on a thread of its
// own (never the main thread): the camera's callback queue is one.

#include <functional>
#include <memory>
#include <string>

#include "platform/core/DispatchQueue.h"
#include "platform/core/Export.h"

namespace platform {

class BW_EXPORT SerialDispatchQueue final : public DispatchQueue {
public:
    // The label names the thread (the first 15 bytes, as Linux keeps them).
    explicit SerialDispatchQueue(std::string label);
    // Runs every block already due, drops delayed blocks that are not, and joins the thread.
    // Dropped from one of its own blocks, the queue lets its thread finish on its own instead.
    ~SerialDispatchQueue() override;
    SerialDispatchQueue(const SerialDispatchQueue&) = delete;
    SerialDispatchQueue& operator=(const SerialDispatchQueue&) = delete;

    // Thread-safe. Blocks due at the same moment run in the order they were posted. Delays
    // follow the real clock: the main loop's virtual clock does not govern this thread.
    void async(std::function<void()> block) override;
    void asyncAfter(double seconds, std::function<void()> block) override;

    // True inside a block of this queue.
    bool isCurrent() const;
    const std::string& label() const { return label_; }

private:
    struct State;
    std::string label_;
    std::shared_ptr<State> state_;
};

}  // namespace platform
