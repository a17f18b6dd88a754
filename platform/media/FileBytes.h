#pragma once
// Whole-file reading for the image loaders: the file's bytes, or the file system's error when
// the file is missing, not a regular file, unreadable or too large to hold.

#include <filesystem>

#include "platform/core/Result.h"
#include "platform/foundation/Bytes.h"

namespace platform::media {

Result<Bytes> readFileBytes(const std::filesystem::path& file);

}  // namespace platform::media
