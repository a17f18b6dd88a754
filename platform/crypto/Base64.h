#pragma once
// Base64 of RFC 4648 with the standard alphabet ("+", "/"), padded with "=", on one line.
// Decoding tolerates no other character.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Export.h"
#include "platform/foundation/Bytes.h"

namespace platform {

BW_EXPORT std::string base64Encode(std::span<const std::uint8_t> data);

// No value for any character outside the alphabet and its padding (a blank or a line break
// too), padding anywhere but at the end, padding that does not complete the last group of
// four, or a last group of one character, which holds no whole byte. As common decoders do,
// more padding than the last group needs is accepted, and the bits under the padding are
// ignored.
BW_EXPORT std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace platform
