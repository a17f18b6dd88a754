#pragma once
// The common base of the screen model's views and view controllers: what a nib
// binds its outlets to and hands back as top-level objects, and what screens
// take weak references of for their callbacks.

#include <memory>

namespace platform::ui {

class Responder : public std::enable_shared_from_this<Responder> {
public:
    virtual ~Responder() = default;

    // This object as its own class, for callbacks (weakly, when they must
    // not keep it alive). Null when no shared pointer owns the object or it
    // is not of that class.
    template <typename T>
    std::shared_ptr<T> sharedSelf() {
        return std::dynamic_pointer_cast<T>(weak_from_this().lock());
    }
    template <typename T>
    std::weak_ptr<T> weakSelf() {
        return sharedSelf<T>();
    }

protected:
    Responder() = default;
};

}  // namespace platform::ui
