/*
 * Keeps the segment titles and the selected index consistent, so the index is always kNoSegment or
 * inside the titles, and reports each visible change to the port as a content change.
 */
#include "platform/ui/SegmentedControl.h"

namespace platform::ui {

SegmentedControl::SegmentedControl(std::vector<std::string> titles, Rect frame)
    : Control(frame), titles_(std::move(titles)) {}

std::string SegmentedControl::titleForSegment(int index) const {
    if (index < 0 || index >= numberOfSegments()) return {};
    return titles_[static_cast<std::size_t>(index)];
}

void SegmentedControl::setTitles(std::vector<std::string> titles) {
    titles_ = std::move(titles);
    // If the titles shrink below the selection (for example, to two titles while segment 3 is
    // selected), the selection drops to none instead of pointing past the end.
    if (selected_ >= numberOfSegments()) selected_ = kNoSegment;
    notifyChanged(ViewChange::content);
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // Every negative index becomes kNoSegment, so setting -5 while nothing is selected returns
    // without a notification.
    if (index < 0) index = kNoSegment;
    if (index >= numberOfSegments() || index == selected_) return;
    selected_ = index;
    notifyChanged(ViewChange::content);
}

void SegmentedControl::setTitleTextAttributes(TextAttributes attributes) {
    if (titleAttributes_ == attributes) return;
    titleAttributes_ = std::move(attributes);
    notifyChanged(ViewChange::content);
}

}  // namespace platform::ui
