#pragma once
// The keyboard notifications, posted on NotificationCenter::defaultCenter()
// on the main thread when a text field takes the keyboard (will show) and
// when the keyboard goes (will hide), from no particular sender.
//
// userInfo: kKeyboardFrameEndUserInfoKey holds a platform::ui::Rect, the
// keyboard's frame at the end of its animation in screen coordinates (below
// the screen for will hide); kKeyboardAnimationDurationUserInfoKey holds a
// double, the seconds of that animation.

#include <string>

namespace platform::ui {

inline const std::string kKeyboardWillShowNotification = "keyboardWillShow";
inline const std::string kKeyboardWillHideNotification = "keyboardWillHide";
inline const std::string kKeyboardFrameEndUserInfoKey = "keyboardFrameEnd";
inline const std::string kKeyboardAnimationDurationUserInfoKey = "keyboardAnimationDuration";

inline constexpr double kKeyboardAnimationDuration = 0.25;

}  // namespace platform::ui
