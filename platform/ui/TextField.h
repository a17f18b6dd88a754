#pragma once
// A one-line text entry with its delegate. A person's typing reaches the text
// only through replaceCharacters(), which asks the delegate first; setting the
// text in code does not. Taking the keyboard (becoming first responder) and
// giving it up post the keyboard notifications (Keyboard.h).

#include <cstddef>
#include <functional>
#include <string>

#include "platform/core/Export.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace platform::ui {

class TextField;

// A range of the text in characters (Unicode code points), as typing edits it.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// Single listeners; an unset one keeps the default (changes allowed, return
// does nothing).
struct TextFieldDelegate {
    std::function<void(TextField&)> didBeginEditing;
    std::function<void(TextField&)> didEndEditing;
    // Whether the characters in the range may be replaced by the text.
    std::function<bool(TextField&, TextRange, const std::string&)> shouldChangeCharacters;
    // The return key; the answer is advisory, as on the phone.
    std::function<bool(TextField&)> shouldReturn;
};

class BW_EXPORT TextField : public Control {
public:
    using Control::Control;
    ~TextField() override;

    TextFieldDelegate delegate;

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    const Font& font() const { return font_; }
    void setFont(Font font);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    // The text's length in characters.
    std::size_t length() const;

    // Takes the keyboard from whoever has it. Fails for a field in no window.
    bool becomeFirstResponder();
    // Gives the keyboard up; false when the field did not have it.
    bool resignFirstResponder();
    bool isFirstResponder() const;

    // A person's edit: asks the delegate, then replaces the characters and
    // sends ControlEvent::editingChanged. Answers whether the text changed;
    // a range outside the text changes nothing.
    bool replaceCharacters(TextRange range, const std::string& replacement);
    // A person pressed the return key.
    void returnKeyPressed();

private:
    std::string text_;
    std::string placeholder_;
    Font font_ = Font::system(17);
    bool secure_ = false;
};

}  // namespace platform::ui
