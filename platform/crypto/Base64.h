#pragma once
// Base64 of RFC 4648 with the standard alphabet ("+", "/"), padded with "=", on one line.
// Decoding tolerates nothing else.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace platform {

std::string base64Encode(std::span<const std::uint8_t> data);

// No value for any character outside the alphabet (a blank or a line break too), a length
// that is not a multiple of four, padding anywhere but at the end, or padding bits that are
// not zero (text that no encoder writes).
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace platform
