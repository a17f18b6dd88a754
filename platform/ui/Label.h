/*
 * Stores the text and its styling, defaulting to a 17-point system font, black and natural
 * alignment. Setters notify the port of content changes, and a label never receives touches.
 */
#pragma once
// A line of text: text, font, colour and alignment.

#include <string>

#include "platform/core/Export.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform::ui {

class BW_EXPORT Label : public View {
public:
    using View::View;

    const std::string& text() const { return text_; }
    // Takes the text by value and moves it in, so passing a temporary costs no extra copy.
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);

    bool receivesTouches() const override { return false; }

private:
    std::string text_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::natural;
};

}  // namespace platform::ui
