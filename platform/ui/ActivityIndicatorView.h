#pragma once
// A spinner that shows work going on; hidden while stopped unless told otherwise.

#include "platform/core/Export.h"
#include "platform/ui/View.h"

namespace platform::ui {

// The phone's numbering: large white 0, white 1, grey 2 (small), medium 100, large 101.
enum class ActivityIndicatorStyle {
    whiteLarge = 0,
    white = 1,
    gray = 2,
    medium = 100,
    large = 101
};

class BW_EXPORT ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::medium,
                                   Rect frame = {});

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle style);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

private:
    ActivityIndicatorStyle style_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
};

}  // namespace platform::ui
