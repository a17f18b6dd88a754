/*
 * Checks UTF-8 by decoding each character with ICU's U8_NEXT, stopping at the first ill-formed
 * sequence.
 */
#include "platform/foundation/Utf8.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace platform {

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = int32_t(text.size());
    // ICU counts offsets in int32_t, so text too long to count that way is refused.
    if (std::size_t(length) != text.size()) return false;
    for (int32_t offset = 0; offset < length;) {
        UChar32 character;
        U8_NEXT(bytes, offset, length, character);
        if (character < 0) return false;
    }
    return true;
}

}  // namespace platform
