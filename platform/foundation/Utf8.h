#pragma once
// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or values
// past U+10FFFF), for readers that must refuse text rather than repair it.

#include <string_view>

#include "platform/core/Export.h"

namespace platform {

BW_EXPORT bool isValidUtf8(std::string_view text);

}  // namespace platform
