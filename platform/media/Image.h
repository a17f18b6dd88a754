#pragma once
// A still image: an 8-bit RGB or RGBA bitmap with the scale and orientation flag that travel
// with it. JPEG (with its EXIF orientation) and PNG come in and go out as bytes; the bitmap
// itself is never rotated, so crops are in the bitmap's own pixel coordinates.
//
// Whatever can fail answers a Result whose Error carries an errno-style code:
//   EINVAL     a size, pixel count or crop rectangle that cannot make an image
//   EOVERFLOW  a bitmap too large to address
//   ENOMEM     no memory for the bitmap or the encoded data
//   EBADMSG    data that is not, or no longer, a decodable JPEG, PNG or GIF
//   ENOTSUP    a kind of JPEG the decoder does not handle (CMYK)
//   EIO        the encoder refused the bitmap
// and a file that cannot be read answers the file system's errno.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "platform/core/Export.h"
#include "platform/core/Result.h"

namespace platform {

// The eight EXIF orientations, numbered as in EXIF. The flag says how the bitmap must be
// turned for display; "right" is what a phone held upright writes for a landscape sensor.
enum class ImageOrientation : std::uint8_t {
    up = 1,
    upMirrored = 2,
    down = 3,
    downMirrored = 4,
    leftMirrored = 5,
    right = 6,
    rightMirrored = 7,
    left = 8,
};

// The orientation for an EXIF value; values outside 1...8 read as up.
BW_EXPORT ImageOrientation imageOrientationFromExif(int value);

class BW_EXPORT Image {
public:
    enum class PixelFormat : std::uint8_t { rgb, rgba };

    // A zero-filled bitmap (black, or transparent for RGBA); fails when a side is not positive
    // or the bitmap cannot be addressed.
    static Result<Image> make(int width, int height, PixelFormat format);
    // A bitmap from tightly packed rows (width × channels bytes each, no padding); fails as well
    // when the byte count does not fit the size.
    static Result<Image> make(int width, int height, PixelFormat format,
                              std::span<const std::uint8_t> pixels);

    Image(const Image& other);
    Image& operator=(const Image& other);
    // A moved-from image is empty (0 × 0) until it is assigned again.
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    ~Image() = default;

    // JPEG decodes to RGB with the EXIF orientation (CMYK JPEG is not supported); PNG to RGB,
    // or RGBA when it has any transparency; the scale is 1.0. Undecodable, truncated or
    // unsupported data gives an error. decode() tells JPEG from PNG by their signatures.
    static Result<Image> decode(std::span<const std::uint8_t> data);
    static Result<Image> decodeJpeg(std::span<const std::uint8_t> data);
    static Result<Image> decodePng(std::span<const std::uint8_t> data);
    // Fails when the file is missing or unreadable as well.
    static Result<Image> load(const std::filesystem::path& file);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    int channels() const { return format_ == PixelFormat::rgba ? 4 : 3; }
    std::size_t bytesPerRow() const { return static_cast<std::size_t>(width_) * channels(); }
    std::span<const std::uint8_t> pixels() const { return {pixels_.get(), byteCount()}; }
    std::span<std::uint8_t> mutablePixels() { return {pixels_.get(), byteCount()}; }
    // The first channel of the pixel at (x, y); the caller keeps x and y inside the bitmap.
    const std::uint8_t* pixelAt(int x, int y) const {
        return pixels_.get() + static_cast<std::size_t>(y) * bytesPerRow() +
               static_cast<std::size_t>(x) * channels();
    }

    // Pixels per point: 1.0 unless the caller says otherwise. Only carried along.
    double scale() const { return scale_; }
    void setScale(double scale) { scale_ = scale; }
    ImageOrientation orientation() const { return orientation_; }
    void setOrientation(ImageOrientation orientation) { orientation_ = orientation; }

    // The rectangle cut out of the bitmap as it is stored (the orientation flag is not applied
    // first), with this image's scale and orientation. A rectangle reaching past the bitmap is
    // clipped to it; one that is empty or lies wholly outside fails with EINVAL.
    Result<Image> cropped(int x, int y, int width, int height) const;

    // JPEG at quality 0...1: TurboJPEG quality round(quality × 100) clamped to 1...100 (NaN
    // counts as 0). Chroma is kept at full resolution from TurboJPEG quality 90 up and halved
    // both ways (4:2:0) below. An alpha channel is dropped. An orientation other than up is
    // written as an EXIF APP1 segment. Fails for an empty (moved-from) image or when the
    // encoder fails.
    Result<std::vector<std::uint8_t>> jpegData(double quality) const;
    // PNG, lossless, RGB or RGBA as stored. PNG carries no orientation: the flag is dropped.
    Result<std::vector<std::uint8_t>> pngData() const;

    // The TurboJPEG quality that jpegData() uses for a quality of 0...1.
    static int jpegQuality(double quality);

private:
    // The bitmap's memory, zero-filled or not; decoders overwrite every byte, so they skip the
    // zero fill of a photo-sized bitmap.
    static Result<Image> allocate(int width, int height, PixelFormat format, bool zeroFilled);
    Image(int width, int height, PixelFormat format, std::unique_ptr<std::uint8_t[]> pixels);
    std::size_t byteCount() const { return bytesPerRow() * static_cast<std::size_t>(height_); }

    int width_;
    int height_;
    PixelFormat format_;
    double scale_ = 1.0;
    ImageOrientation orientation_ = ImageOrientation::up;
    std::unique_ptr<std::uint8_t[]> pixels_;
};

// The centred square of side min(width, height), cut from the bitmap's own pixels at
// ((width − side) / 2, (height − side) / 2) rounded down, keeping scale and orientation. Should
// the cut yield nothing, the image comes back unchanged.
BW_EXPORT Image centerSquareCrop(const Image& image);

}  // namespace platform
