#pragma once
// Image assets of the application bundle by name: "Profile", "CameraFocus" and
// "Sample" are PNG files, "circle-loading-gif" an animated GIF, all in the bundle's
// resource folder.

#include <optional>
#include <string>

#include "breathward/AppContext.h"
#include "platform/media/AnimatedImage.h"
#include "platform/media/Image.h"

namespace breathward {

// name + ".png" in the bundle; nothing when the bundle has no such image.
std::optional<platform::Image> imageAsset(const AppContext& context, const std::string& name);
// name + ".gif" in the bundle; nothing when the bundle has no such animation.
std::optional<platform::AnimatedImage> animatedImageAsset(const AppContext& context,
                                                          const std::string& name);

}  // namespace breathward
