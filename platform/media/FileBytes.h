#pragma once
// Whole-file reading for the image loaders: no data when the file is missing, unreadable or
// too large to hold.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform::media {

std::optional<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& file);

}  // namespace platform::media
