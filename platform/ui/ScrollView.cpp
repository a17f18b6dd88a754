/*
 * Setters for the scroll view's content geometry. Each one returns early on an unchanged value and
 * otherwise reports a scroll change to the port; the content offset is kept in the bounds' origin
 * and goes through the view's own setter.
 */
#include "platform/ui/ScrollView.h"

namespace platform::ui {

void ScrollView::setContentSize(Size size) {
    if (contentSize_ == size) return;
    contentSize_ = size;
    notifyChanged(ViewChange::scroll);
}

void ScrollView::setContentOffset(Point offset) { setBoundsOrigin(offset); }

void ScrollView::setContentInset(EdgeInsets insets) {
    if (contentInset_ == insets) return;
    contentInset_ = insets;
    notifyChanged(ViewChange::scroll);
}

void ScrollView::setScrollIndicatorInsets(EdgeInsets insets) {
    if (indicatorInsets_ == insets) return;
    indicatorInsets_ = insets;
    notifyChanged(ViewChange::scroll);
}

void ScrollView::setBounces(bool bounces) {
    if (bounces_ == bounces) return;
    bounces_ = bounces;
    notifyChanged(ViewChange::scroll);
}

}  // namespace platform::ui
