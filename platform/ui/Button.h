/*
 * Declares Button as a Control whose title, optional title colour and font are plain state with
 * change-reporting setters; it takes Control's constructors and starts with the 17-point system
 * font.
 */
#pragma once
// A push button with a title; a tap sends ControlEvent::touchUpInside.

#include <optional>
#include <string>

#include "platform/core/Export.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace platform::ui {

class BW_EXPORT Button : public Control {
public:
    using Control::Control;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    std::optional<Color> titleColor() const { return titleColor_; }
    void setTitleColor(std::optional<Color> color);
    const Font& font() const { return font_; }
    void setFont(Font font);

private:
    std::string title_;
    std::optional<Color> titleColor_;
    Font font_ = Font::system(17);
};

}  // namespace platform::ui
