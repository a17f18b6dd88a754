/*
 * Carries one view controller change from the model to the port and ends it only once. finish()
 * marks the transition done, removes it from the application's list and runs the completion.
 * finishAfter schedules that same call on the main run loop through a weak reference, so a
 * transition that is already gone is skipped.
 */
#include "platform/core/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Port.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

Transition::Transition(Kind kind, bool animated, std::shared_ptr<ViewController> container,
                       std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                       std::function<void()> onFinish)
    : kind_(kind),
      animated_(animated),
      container_(std::move(container)),
      from_(std::move(from)),
      to_(std::move(to)),
      onFinish_(std::move(onFinish)) {}

void Transition::finish() {
    if (finished_) return;
    finished_ = true;
    // The application's list may hold the last reference.
    auto self = weak_from_this().lock();
    if (Application* app = Application::shared()) app->forgetTransition(this);
    // The completion is moved into a local before it runs, so once finish returns the transition
    // no longer holds it or anything it captures.
    auto onFinish = std::move(onFinish_);
    onFinish_ = nullptr;
    if (onFinish) onFinish();
}

std::shared_ptr<Timer> Transition::finishAfter(double seconds) {
    std::weak_ptr<Transition> weak = weak_from_this();
    return Timer::scheduled(
        seconds, false,
        [weak](Timer&) {
            if (auto shown = weak.lock()) shown->finish();
        },
        kCommonRunLoopModes, RunLoop::main());
}

}  // namespace platform::ui
