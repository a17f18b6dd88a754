/*
 * Holds one process-wide text behind a mutex and passes each new text to the registered change
 * handler.
 */
#include "platform/foundation/Pasteboard.h"

namespace platform {

Pasteboard& Pasteboard::general() {
    static Pasteboard board;
    return board;
}

void Pasteboard::setString(const std::string& text) {
    std::function<void(const std::string&)> changed;
    {
        std::lock_guard lock(mutex_);
        text_ = text;
        // The handler is copied under the lock and called outside it, so the handler may call
        // string() without deadlock.
        changed = changed_;
    }
    if (changed) changed(text);
}

std::optional<std::string> Pasteboard::string() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void Pasteboard::setChangeHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(handler);
}

}  // namespace platform
