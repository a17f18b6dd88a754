#pragma once
// SHA-256 digests, as lower-case hexadecimal text (the form that signed storage requests
// carry in x-amz-content-sha256).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Export.h"

namespace platform {

BW_EXPORT std::string sha256Hex(std::span<const std::uint8_t> data);
BW_EXPORT std::string sha256Hex(std::string_view text);

}  // namespace platform
