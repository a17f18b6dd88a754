/*
 * Resolves a named image asset to a file in the bundle's resource folder, name plus ".png" for a
 * still image or ".gif" for an animation, and hands loading to the platform loaders. When the
 * context reports an empty resource path, both functions return an ENOENT error that names the
 * image instead.
 */
#include "breathward/Assets.h"

#include <cerrno>
#include <filesystem>

#include "platform/media/GifLoader.h"

namespace breathward {

namespace {

platform::Error noBundle(const std::string& name) {
    return platform::Error{ENOENT, "No bundle to hold the image \"" + name + "\"."};
}

}  // namespace

platform::Result<platform::Image> imageAsset(const AppContext& context, const std::string& name) {
    if (context.bundleResourcePath().empty()) return noBundle(name);
    return platform::Image::load(std::filesystem::path(context.bundleResourcePath()) /
                                 (name + ".png"));
}

platform::Result<platform::AnimatedImage> animatedImageAsset(const AppContext& context,
                                                             const std::string& name) {
    if (context.bundleResourcePath().empty()) return noBundle(name);
    return platform::loadAnimatedGif(std::filesystem::path(context.bundleResourcePath()) /
                                     (name + ".gif"));
}

}  // namespace breathward
