/*
 * Manages the field's text and which field owns the keyboard. Edits count Unicode code points: the
 * helpers walk the UTF-8 bytes, counting each byte that is not a continuation byte, to turn a
 * TextRange into byte offsets. Focus lives in the application's firstResponder_ weak pointer.
 * Becoming or resigning updates that pointer, notifies the port and the delegate, and posts the
 * will-show or will-hide notification only if focus is still where it was left once the delegate
 * has run.
 */
#include "platform/ui/TextField.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Port.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// Continuation bytes match the pattern 10xxxxxx; every other byte starts a character.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (char c : text) {
        if (!isContinuationByte(c)) ++count;
    }
    return count;
}

// The byte offset where the character at that index starts (the text's size
// past the last one).
std::size_t byteOffset(const std::string& text, std::size_t characters) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuationByte(text[i])) continue;
        // In "héllo" the bytes are h at 0, é at 1 and 2, then l, l and o at 3 to 5; character 2
        // starts at byte 3, and an index of 5 or more gives the size, 6.
        if (index == characters) return i;
        ++index;
    }
    return text.size();
}

void postKeyboardNotification(const std::string& name, Rect endFrame) {
    NotificationCenter::defaultCenter().post(
        name, nullptr,
        {{kKeyboardFrameEndUserInfoKey, endFrame},
         {kKeyboardAnimationDurationUserInfoKey, kKeyboardAnimationDuration}});
}

}  // namespace

TextField::~TextField() = default;

void TextField::setText(std::string text) {
    if (text_ == text) return;
    text_ = std::move(text);
    notifyChanged(ViewChange::content);
}

void TextField::setPlaceholder(std::string placeholder) {
    if (placeholder_ == placeholder) return;
    placeholder_ = std::move(placeholder);
    notifyChanged(ViewChange::content);
}

void TextField::setFont(Font font) {
    if (font_ == font) return;
    font_ = std::move(font);
    notifyChanged(ViewChange::content);
}

void TextField::setSecureTextEntry(bool secure) {
    if (secure_ == secure) return;
    secure_ = secure;
    notifyChanged(ViewChange::content);
}

std::size_t TextField::length() const { return characterCount(text_); }

bool TextField::isFirstResponder() const {
    Application* app = Application::shared();
    return app && app->firstResponder_.lock().get() == this;
}

bool TextField::becomeFirstResponder() {
    Application* app = Application::shared();
    auto self = sharedSelf<TextField>();
    if (!app || !self || !window()) return false;
    auto current = app->firstResponder_.lock();
    // A field that already has the keyboard succeeds without sending any notifications.
    if (current == self) return true;
    // The new owner is recorded before the old one is told, so the old field's redraw and its
    // didEndEditing already see that it lost focus.
    app->firstResponder_ = self;
    if (current) {
        // The keyboard stays up while it passes from one field to the next.
        current->notifyChanged(ViewChange::content);
        if (current->delegate.didEndEditing) current->delegate.didEndEditing(*current);
    }
    notifyChanged(ViewChange::content);
    if (delegate.didBeginEditing) delegate.didBeginEditing(*this);
    // If didBeginEditing moved focus elsewhere, this field's will-show notification is not posted.
    if (isFirstResponder()) {
        postKeyboardNotification(kKeyboardWillShowNotification, app->port().keyboardFrame());
    }
    return true;
}

bool TextField::resignFirstResponder() {
    Application* app = Application::shared();
    if (!app || app->firstResponder_.lock().get() != this) return false;
    auto keep = sharedSelf<TextField>();
    app->firstResponder_.reset();
    notifyChanged(ViewChange::content);
    if (delegate.didEndEditing) delegate.didEndEditing(*this);
    // The hide is posted only if didEndEditing did not hand focus to another field. Its end frame
    // is the keyboard frame moved down so that its top sits at the screen's bottom edge.
    if (!app->firstResponder_.lock()) {
        Rect frame = app->port().keyboardFrame();
        frame.origin.y = app->port().mainScreenBounds().maxY();
        postKeyboardNotification(kKeyboardWillHideNotification, frame);
    }
    return true;
}

bool TextField::replaceCharacters(TextRange range, const std::string& replacement) {
    const std::size_t count = length();
    // The second test subtracts so that location plus length cannot overflow. A range may end
    // exactly at the end of the text, as an insertion there does.
    if (range.location > count || range.length > count - range.location) return false;
    auto keep = sharedSelf<TextField>();
    if (delegate.shouldChangeCharacters &&
        !delegate.shouldChangeCharacters(*this, range, replacement)) {
        return false;
    }
    // The delegate may have changed the text meanwhile; the range must still fit.
    if (range.location + range.length > length()) return false;
    std::size_t begin = byteOffset(text_, range.location);
    std::size_t end = byteOffset(text_, range.location + range.length);
    text_.replace(begin, end - begin, replacement);
    notifyChanged(ViewChange::content);
    sendActions(ControlEvent::editingChanged);
    return true;
}

void TextField::returnKeyPressed() {
    auto keep = sharedSelf<TextField>();
    if (delegate.shouldReturn) delegate.shouldReturn(*this);
}

}  // namespace platform::ui
