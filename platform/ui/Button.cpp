/*
 * Setters for the title, its colour and its font; each stores a changed value and reports a
 * content change, and an equal value returns early so the port is not asked to redraw.
 */
#include "platform/ui/Button.h"

namespace platform::ui {

void Button::setTitle(std::string title) {
    if (title_ == title) return;
    title_ = std::move(title);
    notifyChanged(ViewChange::content);
}

void Button::setTitleColor(std::optional<Color> color) {
    if (titleColor_ == color) return;
    titleColor_ = color;
    notifyChanged(ViewChange::content);
}

void Button::setFont(Font font) {
    if (font_ == font) return;
    font_ = std::move(font);
    notifyChanged(ViewChange::content);
}

}  // namespace platform::ui
