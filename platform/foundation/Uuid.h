#pragma once
// A 128-bit universally unique identifier, as peripherals and installations are known by.
// Read from its canonical text in either case; written upper-case.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Export.h"

namespace platform {

class BW_EXPORT Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default;
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" or its lower-case form; none for any other text
    // (braces, missing dashes, other lengths).
    static std::optional<Uuid> fromString(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    // Canonical, upper-case: 8-4-4-4-12 hexadecimal digits.
    std::string uuidString() const;

    auto operator<=>(const Uuid&) const = default;

private:
    Bytes bytes_{};
};

}  // namespace platform
