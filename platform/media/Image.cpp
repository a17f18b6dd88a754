/*
 * Builds, copies, crops and decodes Image bitmaps. allocate() is the one place a bitmap's memory
 * is sized and obtained, and make(), cropped() and the JPEG and PNG decoders all go through it
 * before filling the pixels. decode() and load() pick a decoder by the data's leading signature
 * bytes. Copies duplicate the pixel buffer, moves hand it over and leave a 0 × 0 image, and
 * cropped() and centerSquareCrop() carry scale and orientation over to the cut.
 */
#include "platform/media/Image.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "platform/media/FileBytes.h"

namespace platform {

namespace {

// The size is compared first, so data shorter than the signature answers false instead of being
// read past its end.
bool startsWith(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

// EXIF numbers match the enum's values, so 6 casts straight to right, while 0, 9 or a negative
// value reads as up.
ImageOrientation imageOrientationFromExif(int value) {
    if (value < 1 || value > 8) return ImageOrientation::up;
    return static_cast<ImageOrientation>(value);
}

Result<Image> Image::allocate(int width, int height, PixelFormat format, bool zeroFilled) {
    if (width <= 0 || height <= 0)
        return Error{EINVAL, "An image of " + std::to_string(width) + " × " +
                                 std::to_string(height) + " pixels has no pixels."};
    const std::size_t channels = format == PixelFormat::rgba ? 4 : 3;
    const std::size_t pixelCount =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The limit keeps the byte count a valid ptrdiff_t for spans and pointer arithmetic. On a
    // 32-bit build, a 30000 × 30000 RGBA image has 900 000 000 pixels, which exceeds 2 147 483 647
    // / 4, so it fails with EOVERFLOW.
    if (pixelCount >
        static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / channels)
        return Error{EOVERFLOW, "An image of " + std::to_string(width) + " × " +
                                    std::to_string(height) + " pixels is too large to address."};
    const std::size_t byteCount = pixelCount * channels;
    // The trailing () value-initializes the array to zeros; without it the bytes are left for the
    // caller to overwrite. nothrow turns a failed allocation into a null pointer and so into
    // ENOMEM.
    std::unique_ptr<std::uint8_t[]> pixels(zeroFilled ? new (std::nothrow) std::uint8_t[byteCount]()
                                                      : new (std::nothrow) std::uint8_t[byteCount]);
    if (!pixels)
        return Error{ENOMEM, "No memory for an image of " + std::to_string(width) + " × " +
                                 std::to_string(height) + " pixels."};
    return Image(width, height, format, std::move(pixels));
}

Image::Image(int width, int height, PixelFormat format, std::unique_ptr<std::uint8_t[]> pixels)
    : width_(width), height_(height), format_(format), pixels_(std::move(pixels)) {}

Result<Image> Image::make(int width, int height, PixelFormat format) {
    return allocate(width, height, format, true);
}

Result<Image> Image::make(int width, int height, PixelFormat format,
                          std::span<const std::uint8_t> pixels) {
    // Allocating first rejects a bad size before the byte count is compared. A 2 × 2 RGB image
    // needs exactly 12 bytes, so 16 bytes fail with EINVAL.
    auto image = allocate(width, height, format, false);
    if (!image) return image;
    if (pixels.size() != image->byteCount())
        return Error{EINVAL,
                     std::to_string(pixels.size()) + " bytes of pixels do not fill an image of " +
                         std::to_string(width) + " × " + std::to_string(height) +
                         " pixels, which takes " + std::to_string(image->byteCount()) + "."};
    std::memcpy(image->pixels_.get(), pixels.data(), pixels.size());
    return image;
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
    // The copy is built first and then moved in, so a copy whose allocation throws leaves this
    // image untouched.
    if (this != &other) *this = Image(other);
    return *this;
}

// Zeroing the source's sides makes its byteCount() 0, so its pixels() becomes an empty span over
// the now-null buffer.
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

Result<Image> Image::decode(std::span<const std::uint8_t> data) {
    if (startsWith(data, {0xFF, 0xD8, 0xFF})) return decodeJpeg(data);
    if (startsWith(data, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return decodePng(data);
    return Error{EBADMSG, "The data is neither JPEG nor PNG."};
}

// A read failure passes through with the file system's errno; only bytes that were read reach
// decode().
Result<Image> Image::load(const std::filesystem::path& file) {
    auto data = media::readFileBytes(file);
    if (!data) return data.error();
    return decode(*data);
}

Result<Image> Image::cropped(int x, int y, int width, int height) const {
    // 64-bit sums, so that a rectangle near INT_MAX cannot wrap around into the bitmap.
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    // Example: in a 100 × 80 image, (−10, 70, 50, 50) clips to left 0, top 70, right 40 and bottom
    // 80, which gives a 40 × 10 cut.
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width, width_);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height, height_);
    if (width <= 0 || height <= 0 || !pixels_ || left >= right || top >= bottom)
        return Error{EINVAL, "The rectangle " + std::to_string(width) + " × " +
                                 std::to_string(height) + " at (" + std::to_string(x) + ", " +
                                 std::to_string(y) + ") holds no pixel of the " +
                                 std::to_string(width_) + " × " + std::to_string(height_) +
                                 " image."};

    auto cut =
        allocate(static_cast<int>(right - left), static_cast<int>(bottom - top), format_, false);
    if (!cut) return cut;
    cut->scale_ = scale_;
    cut->orientation_ = orientation_;
    const std::size_t rowBytes = cut->bytesPerRow();
    // Rows are copied one at a time because the source rows lie bytesPerRow() of the whole image
    // apart, while the cut's rows are packed at its own narrower width.
    for (int row = 0; row < cut->height_; ++row) {
        std::memcpy(cut->pixels_.get() + static_cast<std::size_t>(row) * rowBytes,
                    pixelAt(static_cast<int>(left), static_cast<int>(top) + row), rowBytes);
    }
    return cut;
}

int Image::jpegQuality(double quality) {
    if (std::isnan(quality)) quality = 0;
    quality = std::clamp(quality, 0.0, 1.0);
    // Example: 0.875 gives 87.5, which rounds to 88; 0.004 gives 0, which is raised to the floor
    // of 1.
    return std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
}

Image centerSquareCrop(const Image& image) {
    // Example: 1920 × 1080 gives side 1080 and a cut at (420, 0); 5 × 2 gives side 2 and x = 3 / 2
    // = 1.
    const int side = std::min(image.width(), image.height());
    // (w − side) × 0.5 is a half pixel for an odd difference; rounding down keeps the cut
    // square and inside the bitmap.
    const int x = (image.width() - side) / 2;
    const int y = (image.height() - side) / 2;
    // A side of 0, as in a moved-from image, makes cropped() fail, and a copy of the input is
    // returned instead.
    if (auto square = image.cropped(x, y, side, side)) return std::move(*square);
    return image;
}

}  // namespace platform
