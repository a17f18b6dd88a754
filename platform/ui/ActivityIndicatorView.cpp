/*
 * Keeps the spinner's visibility in step with animating: starting shows it, stopping hides it only
 * when hidesWhenStopped is set, and each real change is reported to the view as a content change.
 */
#include "platform/ui/ActivityIndicatorView.h"

namespace platform::ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style, Rect frame)
    : View(frame), style_(style) {
    setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
    if (style_ == style) return;
    style_ = style;
    notifyChanged(ViewChange::content);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // While animating the spinner stays visible, and the flag takes effect at the next stop.
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    notifyChanged(ViewChange::content);
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
    notifyChanged(ViewChange::content);
}

}  // namespace platform::ui
