#pragma once
// An alert or action sheet: title, message and actions with a style and a
// handler. It is presented over a screen like any controller (over the full
// screen, so the screen stays). When a person presses an action the alert
// dismisses itself and then runs the action's handler. Views added to its
// view (an activity indicator) show inside the alert.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

// A centred alert, or a sheet of choices from the bottom.
enum class AlertControllerStyle { actionSheet, alert };
// How a button looks: the platform's default, the cancel button, or a warning.
enum class AlertActionStyle { defaultStyle, cancel, destructive };

// A button of an alert and what pressing it does.
class BW_EXPORT AlertAction {
public:
    using Handler = std::function<void(AlertAction&)>;
    AlertAction(std::string title, AlertActionStyle style, Handler handler = {});

    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    friend class AlertController;
    std::string title_;
    AlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
};

class BW_EXPORT AlertController : public ViewController {
public:
    // An empty title or message shows none.
    AlertController(std::string title, std::string message,
                    AlertControllerStyle style = AlertControllerStyle::alert);

    const std::string& message() const { return message_; }
    void setMessage(std::string message);
    AlertControllerStyle preferredStyle() const { return style_; }

    void addAction(std::shared_ptr<AlertAction> action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    // The first action with that title, if any.
    std::shared_ptr<AlertAction> action(const std::string& title) const;

    // A person pressed the action: the alert dismisses itself, animated, and
    // the handler runs once that is done. Answers false for an action that is
    // not this alert's, is disabled, or when a press is already under way.
    bool pressAction(const std::shared_ptr<AlertAction>& action);

private:
    std::string message_;
    AlertControllerStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    bool pressed_ = false;
};

}  // namespace platform::ui
