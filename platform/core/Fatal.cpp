/*
 * Writes the message through the console sink, then aborts the process.
 */
#include "platform/core/Fatal.h"

#include <cstdlib>

#include "platform/core/Console.h"

namespace platform {

void fatalError(std::string_view message) {
    Console::writeLine(message);
    std::abort();
}

}  // namespace platform
