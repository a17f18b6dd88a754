#pragma once
// The orientation flag inside JPEG data: read through libexif, written as the smallest EXIF
// APP1 segment that carries it. Used by the JPEG codec only.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/Result.h"
#include "platform/media/Image.h"

namespace platform::exif {

// The Orientation tag of the first image directory; up when the data has no EXIF, no tag, or a
// value outside 1...8.
ImageOrientation readOrientation(std::span<const std::uint8_t> jpeg);

// The JPEG with an APP1 segment holding only the Orientation tag, placed right after SOI and a
// JFIF APP0 segment if there is one. Data that does not start with SOI is no JPEG and fails
// with EBADMSG.
Result<std::vector<std::uint8_t>> withOrientation(std::span<const std::uint8_t> jpeg,
                                                  ImageOrientation orientation);

}  // namespace platform::exif
