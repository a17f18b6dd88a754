#pragma once
// A view that scrolls its content: content size, the offset of the visible
// part (the bounds' origin), insets around the content and the scroll
// indicators, and whether it bounces at the edges.

#include "platform/core/Export.h"
#include "platform/ui/View.h"

namespace platform::ui {

class BW_EXPORT ScrollView : public View {
public:
    using View::View;

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets insets);
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(EdgeInsets insets);
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces);

private:
    Size contentSize_;
    EdgeInsets contentInset_;
    EdgeInsets indicatorInsets_;
    bool bounces_ = true;
};

}  // namespace platform::ui
