#include "platform/media/VideoFrame.h"

#include <algorithm>
#include <cerrno>

namespace platform {

VideoFrame::VideoFrame(int width, int height, std::size_t bytesPerRow, const std::uint8_t* data,
                       std::shared_ptr<const void> owner)
    : width_(width),
      height_(height),
      bytesPerRow_(bytesPerRow),
      data_(data),
      owner_(std::move(owner)) {}

Result<Image> VideoFrame::image() const {
    if (!data_) return Error{EINVAL, "The video frame has no pixels."};
    auto image = Image::make(width_, height_, Image::PixelFormat::rgb);
    if (!image) return image;
    auto pixels = image->mutablePixels();
    for (int y = 0; y < height_; ++y) {
        auto source = row(y);
        std::copy(source.begin(), source.end(),
                  pixels.begin() + static_cast<std::ptrdiff_t>(y * image->bytesPerRow()));
    }
    return image;
}

}  // namespace platform
