/*
 * Each setter returns first when the value equals the current one, so repeating a setting sends no
 * change notice; otherwise it stores the value and tells the port the content changed.
 */
#include "platform/ui/Label.h"

namespace platform::ui {

void Label::setText(std::string text) {
    if (text_ == text) return;
    text_ = std::move(text);
    notifyChanged(ViewChange::content);
}

void Label::setFont(Font font) {
    if (font_ == font) return;
    font_ = std::move(font);
    notifyChanged(ViewChange::content);
}

void Label::setTextColor(Color color) {
    if (textColor_ == color) return;
    textColor_ = color;
    notifyChanged(ViewChange::content);
}

void Label::setTextAlignment(TextAlignment alignment) {
    if (alignment_ == alignment) return;
    alignment_ = alignment;
    notifyChanged(ViewChange::content);
}

}  // namespace platform::ui
