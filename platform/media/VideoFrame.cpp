#include "platform/media/VideoFrame.h"

#include <algorithm>
#include <exception>

namespace platform {

VideoFrame::VideoFrame(int width, int height, std::size_t bytesPerRow, const std::uint8_t* data,
                       std::shared_ptr<const void> owner)
    : width_(width),
      height_(height),
      bytesPerRow_(bytesPerRow),
      data_(data),
      owner_(std::move(owner)) {}

std::optional<Image> VideoFrame::image() const {
    if (width_ <= 0 || height_ <= 0 || !data_) return std::nullopt;
    try {
        Image image(width_, height_, Image::PixelFormat::rgb);
        auto pixels = image.mutablePixels();
        for (int y = 0; y < height_; ++y) {
            auto source = row(y);
            std::copy(source.begin(), source.end(),
                      pixels.begin() + static_cast<std::ptrdiff_t>(y * image.bytesPerRow()));
        }
        return image;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace platform
