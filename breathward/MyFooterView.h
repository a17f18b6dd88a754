#pragma once
// A bar of five buttons along the bottom of a screen, filled from the nib
// "MyFooterView" whose owner it is. It has no actions of its own: the screen
// that holds it gives the buttons theirs.

#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace breathward {

class MyFooterView : public platform::ui::View {
public:
    static constexpr double kHeight = 60;

    // Made in code or by a scene or nib alike: filled from the nib at once.
    explicit MyFooterView(platform::ui::Rect frame);

    // Outlets, bound by the nib.
    std::shared_ptr<platform::ui::Button> btn1;
    std::shared_ptr<platform::ui::Button> btn2;
    std::shared_ptr<platform::ui::Button> btn3;
    std::shared_ptr<platform::ui::Button> btn4;
    std::shared_ptr<platform::ui::Button> btn5;

    // Adds the nib's first top-level object, when it is a view, at this view's
    // bounds, growing with it; a nib without one leaves the footer empty.
    virtual void loadFromNib();
};

// The nib "MyFooterView": a white bar of five titled buttons side by side that
// keep equal widths as the bar changes size, bound to the owner's btn1 to btn5
// when the owner is a MyFooterView.
std::vector<std::shared_ptr<platform::ui::Responder>> instantiateMyFooterViewNib(
    platform::ui::Responder* owner);

}  // namespace breathward
