#pragma once
// A row of titled segments of which at most one is selected (index -1:
// none). A person's choice sends ControlEvent::valueChanged; setting the
// index in code sends nothing.

#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace platform::ui {

class BW_EXPORT SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;

    explicit SegmentedControl(std::vector<std::string> titles = {}, Rect frame = {});

    int numberOfSegments() const { return static_cast<int>(titles_.size()); }
    // Empty for an index outside the segments.
    std::string titleForSegment(int index) const;
    void setTitles(std::vector<std::string> titles);

    int selectedSegmentIndex() const { return selected_; }
    // A negative index selects none; an index past the segments is ignored.
    void setSelectedSegmentIndex(int index);

    // The titles' look in the normal state.
    const TextAttributes& titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(TextAttributes attributes);

private:
    std::vector<std::string> titles_;
    int selected_ = kNoSegment;
    TextAttributes titleAttributes_;
};

}  // namespace platform::ui
