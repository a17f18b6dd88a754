// PNG decoding and encoding of Image through libpng's simplified API, which keeps libpng's
// setjmp error handling inside the library, away from C++ frames.

#include <png.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/media/Image.h"

namespace platform {

namespace {

// Frees what libpng holds however the read or write ended; freeing twice is harmless.
class PngImage {
public:
    PngImage() {
        std::memset(&image_, 0, sizeof image_);
        image_.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image_); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;

    png_image* get() { return &image_; }
    png_image* operator->() { return &image_; }

private:
    png_image image_;
};

// libpng's own words, such as "Not a PNG file" or "IDAT: CRC error", say what is wrong.
Error undecodable(PngImage& png) {
    return Error{EBADMSG, std::string("The PNG data could not be decoded: ") + png->message + "."};
}

}  // namespace

Result<Image> Image::decodePng(std::span<const std::uint8_t> data) {
    if (data.empty()) return Error{EBADMSG, "The PNG data is empty."};
    PngImage png;
    if (!png_image_begin_read_from_memory(png.get(), data.data(), data.size()))
        return undecodable(png);

    // Palettes, grey levels and 16-bit samples all come out as 8-bit RGB; alpha (including a
    // palette's transparency) keeps a fourth channel.
    const bool hasAlpha = png->format & PNG_FORMAT_FLAG_ALPHA;
    png->format = hasAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    if (png->width > INT32_MAX || png->height > INT32_MAX)
        return Error{EOVERFLOW, "The PNG image is too large to address."};

    auto image = allocate(static_cast<int>(png->width), static_cast<int>(png->height),
                          hasAlpha ? PixelFormat::rgba : PixelFormat::rgb, false);
    if (!image) return image;
    if (!png_image_finish_read(png.get(), nullptr, image->pixels_.get(), 0, nullptr))
        return undecodable(png);
    return image;
}

Result<std::vector<std::uint8_t>> Image::pngData() const {
    if (!pixels_ || width_ <= 0 || height_ <= 0)
        return Error{EINVAL, "An empty image has no PNG data."};
    PngImage png;
    png->width = static_cast<png_uint_32>(width_);
    png->height = static_cast<png_uint_32>(height_);
    png->format = format_ == PixelFormat::rgba ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;

    // The bound is never reached, so the buffer is written once and never compressed twice.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(*png.get());
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]);
    if (!buffer) return Error{ENOMEM, "No memory for the PNG data."};
    if (!png_image_write_to_memory(png.get(), buffer.get(), &size, 0, pixels_.get(), 0, nullptr))
        return Error{EIO,
                     std::string("The image could not be encoded as PNG: ") + png->message + "."};
    try {
        return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
    } catch (const std::bad_alloc&) {
        return Error{ENOMEM, "No memory for the PNG data."};
    }
}

}  // namespace platform
