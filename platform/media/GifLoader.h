#pragma once
// Animated GIFs, as the loading animation needs them: a GIF file or a named GIF resource
// becomes an AnimatedImage, or an error when the file is missing or damaged (EBADMSG for data
// that is no GIF, is cut short or has no frame).
//
// Frames are RGBA over a transparent canvas the size of the GIF's logical screen; each is
// composited as the file says (transparent index, disposal: keep, clear to transparent, or
// restore what was there before). Delays are the file's own, centiseconds turned into seconds,
// so a delay of 0 stays 0 and the player decides how long such a frame shows.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/media/AnimatedImage.h"

namespace platform {

BW_EXPORT Result<AnimatedImage> decodeAnimatedGif(std::span<const std::uint8_t> data);
BW_EXPORT Result<AnimatedImage> loadAnimatedGif(const std::filesystem::path& file);
// A resource named without its extension: name + ".gif" in the folder ("spinner" is
// folder/spinner.gif); a name that already ends in ".gif" is taken as it is.
BW_EXPORT Result<AnimatedImage> loadAnimatedGifResource(const std::filesystem::path& resourceFolder,
                                                        const std::string& name);

}  // namespace platform
