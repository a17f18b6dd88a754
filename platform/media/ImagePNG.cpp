// PNG decoding and encoding of Image through libpng's simplified API, which keeps libpng's
// setjmp error handling inside the library, away from C++ frames.

#include <png.h>

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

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

}  // namespace

std::optional<Image> Image::decodePng(std::span<const std::uint8_t> data) {
    if (data.empty()) return std::nullopt;
    PngImage png;
    if (!png_image_begin_read_from_memory(png.get(), data.data(), data.size())) return std::nullopt;

    // Palettes, grey levels and 16-bit samples all come out as 8-bit RGB; alpha (including a
    // palette's transparency) keeps a fourth channel.
    const bool hasAlpha = png->format & PNG_FORMAT_FLAG_ALPHA;
    png->format = hasAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    if (png->width == 0 || png->height == 0 || png->width > INT32_MAX || png->height > INT32_MAX)
        return std::nullopt;

    try {
        Image image(static_cast<int>(png->width), static_cast<int>(png->height),
                    hasAlpha ? PixelFormat::rgba : PixelFormat::rgb, Uninitialized{});
        if (!png_image_finish_read(png.get(), nullptr, image.pixels_.get(), 0, nullptr))
            return std::nullopt;
        return image;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> Image::pngData() const {
    if (!pixels_ || width_ <= 0 || height_ <= 0) return std::nullopt;
    PngImage png;
    png->width = static_cast<png_uint_32>(width_);
    png->height = static_cast<png_uint_32>(height_);
    png->format = format_ == PixelFormat::rgba ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;

    try {
        // The bound is never reached, so the buffer is written once and never compressed twice.
        png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(*png.get());
        auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        if (!png_image_write_to_memory(png.get(), buffer.get(), &size, 0, pixels_.get(), 0,
                                       nullptr))
            return std::nullopt;
        return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace platform
