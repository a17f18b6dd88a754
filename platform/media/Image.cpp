#include "platform/media/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/media/FileBytes.h"

namespace platform {

namespace {

std::size_t checkedByteCount(int width, int height, Image::PixelFormat format) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("image sides must be positive");
    const std::size_t channels = format == Image::PixelFormat::rgba ? 4 : 3;
    const std::size_t pixelCount =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (pixelCount > std::numeric_limits<std::ptrdiff_t>::max() / channels)
        throw std::invalid_argument("image too large to address");
    return pixelCount * channels;
}

bool startsWith(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

ImageOrientation imageOrientationFromExif(int value) {
    if (value < 1 || value > 8) return ImageOrientation::up;
    return static_cast<ImageOrientation>(value);
}

Image::Image(int width, int height, PixelFormat format)
    : width_(width),
      height_(height),
      format_(format),
      pixels_(std::make_unique<std::uint8_t[]>(checkedByteCount(width, height, format))) {}

Image::Image(int width, int height, PixelFormat format, std::span<const std::uint8_t> pixels)
    : Image(width, height, format, Uninitialized{}) {
    if (pixels.size() != byteCount())
        throw std::invalid_argument("pixel data does not match the image size");
    std::memcpy(pixels_.get(), pixels.data(), pixels.size());
}

// Decoders overwrite every byte, so they skip the zero fill of a photo-sized bitmap.
Image::Image(int width, int height, PixelFormat format, Uninitialized)
    : width_(width),
      height_(height),
      format_(format),
      pixels_(
          std::make_unique_for_overwrite<std::uint8_t[]>(checkedByteCount(width, height, format))) {
}

Image::Image(const Image& other)
    : width_(other.width_),
      height_(other.height_),
      format_(other.format_),
      scale_(other.scale_),
      orientation_(other.orientation_),
      pixels_(std::make_unique_for_overwrite<std::uint8_t[]>(other.byteCount())) {
    if (other.byteCount()) std::memcpy(pixels_.get(), other.pixels_.get(), other.byteCount());
}

Image& Image::operator=(const Image& other) {
    if (this != &other) *this = Image(other);
    return *this;
}

Image::Image(Image&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      format_(other.format_),
      scale_(other.scale_),
      orientation_(other.orientation_),
      pixels_(std::move(other.pixels_)) {}

Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        format_ = other.format_;
        scale_ = other.scale_;
        orientation_ = other.orientation_;
        pixels_ = std::move(other.pixels_);
    }
    return *this;
}

std::optional<Image> Image::decode(std::span<const std::uint8_t> data) {
    if (startsWith(data, {0xFF, 0xD8, 0xFF})) return decodeJpeg(data);
    if (startsWith(data, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return decodePng(data);
    return std::nullopt;
}

std::optional<Image> Image::load(const std::filesystem::path& file) {
    const auto data = media::readFileBytes(file);
    if (!data) return std::nullopt;
    return decode(*data);
}

std::optional<Image> Image::cropped(int x, int y, int width, int height) const {
    if (width <= 0 || height <= 0 || !pixels_) return std::nullopt;
    // 64-bit sums, so that a rectangle near INT_MAX cannot wrap around into the bitmap.
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width, width_);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height, height_);
    if (left >= right || top >= bottom) return std::nullopt;

    Image cut(static_cast<int>(right - left), static_cast<int>(bottom - top), format_,
              Uninitialized{});
    cut.scale_ = scale_;
    cut.orientation_ = orientation_;
    const std::size_t rowBytes = cut.bytesPerRow();
    for (int row = 0; row < cut.height_; ++row) {
        std::memcpy(cut.pixels_.get() + static_cast<std::size_t>(row) * rowBytes,
                    pixelAt(static_cast<int>(left), static_cast<int>(top) + row), rowBytes);
    }
    return cut;
}

int Image::jpegQuality(double quality) {
    if (std::isnan(quality)) quality = 0;
    quality = std::clamp(quality, 0.0, 1.0);
    return std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
}

Image centerSquareCrop(const Image& image) {
    const int side = std::min(image.width(), image.height());
    // (w − side) × 0.5 is a half pixel for an odd difference; rounding down keeps the cut
    // square and inside the bitmap.
    const int x = (image.width() - side) / 2;
    const int y = (image.height() - side) / 2;
    if (auto square = image.cropped(x, y, side, side)) return std::move(*square);
    return image;
}

}  // namespace platform
