#pragma once
// Stops the process at once with a message on standard error, for failures the
// application cannot go on from (its store cannot be opened or saved).

#include <string_view>

namespace platform {

[[noreturn]] void fatalError(std::string_view message);

}  // namespace platform
