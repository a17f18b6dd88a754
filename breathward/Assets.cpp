#include "breathward/Assets.h"

#include <filesystem>

#include "platform/media/GifLoader.h"

namespace breathward {

std::optional<platform::Image> imageAsset(const AppContext& context, const std::string& name) {
    if (context.bundleResourcePath().empty()) return std::nullopt;
    return platform::Image::load(std::filesystem::path(context.bundleResourcePath()) /
                                 (name + ".png"));
}

std::optional<platform::AnimatedImage> animatedImageAsset(const AppContext& context,
                                                          const std::string& name) {
    if (context.bundleResourcePath().empty()) return std::nullopt;
    return platform::loadAnimatedGif(std::filesystem::path(context.bundleResourcePath()) /
                                     (name + ".gif"));
}

}  // namespace breathward
