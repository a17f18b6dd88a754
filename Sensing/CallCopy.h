#pragma once
// Calls a stored callback through a copy that lives until it returns: a callback may store a
// new callback in the very field it was called from. An empty callback is not called.

#include <utility>

namespace sensing::detail {

template <typename Function, typename... Arguments>
void callCopy(const Function& function, Arguments&&... arguments) {
    if (!function) return;
    Function copy = function;
    copy(std::forward<Arguments>(arguments)...);
}

}  // namespace sensing::detail
