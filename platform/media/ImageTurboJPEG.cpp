// JPEG decoding and encoding of Image through TurboJPEG.

#include <turbojpeg.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "platform/media/ExifOrientation.h"
#include "platform/media/Image.h"

namespace platform {

namespace {

struct TurboJpegHandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpegHandle = std::unique_ptr<void, TurboJpegHandleDeleter>;

struct TurboJpegBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// From this TurboJPEG quality up, halving the chroma would undo what the caller asked for.
constexpr int kFullChromaQuality = 90;

// TurboJPEG's own words, such as "Premature end of JPEG file", say what is wrong.
Error undecodable(void* handle) {
    return Error{EBADMSG, std::string("The JPEG data could not be decoded: ") +
                              tjGetErrorStr2(handle) + "."};
}

}  // namespace

Result<Image> Image::decodeJpeg(std::span<const std::uint8_t> data) {
    if (data.empty()) return Error{EBADMSG, "The JPEG data is empty."};
    TurboJpegHandle handle(tjInitDecompress());
    if (!handle) return Error{ENOMEM, "No JPEG decoder could be made."};

    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle.get(), data.data(), data.size(), &width, &height, &subsampling,
                            &colorspace) != 0)
        return undecodable(handle.get());
    if (width <= 0 || height <= 0)
        return Error{EBADMSG, "The JPEG data is of an image without pixels."};
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)
        return Error{ENOTSUP, "CMYK JPEG images are not supported."};

    auto image = allocate(width, height, PixelFormat::rgb, false);
    if (!image) return image;
    // A warning (above all the premature end of a truncated file) leaves part of the bitmap
    // made up, so it counts as a failure like an error does.
    if (tjDecompress2(handle.get(), data.data(), data.size(), image->pixels_.get(), width,
                      static_cast<int>(image->bytesPerRow()), height, TJPF_RGB,
                      TJFLAG_STOPONWARNING) != 0)
        return undecodable(handle.get());
    image->orientation_ = exif::readOrientation(data);
    return image;
}

Result<std::vector<std::uint8_t>> Image::jpegData(double quality) const {
    if (!pixels_ || width_ <= 0 || height_ <= 0)
        return Error{EINVAL, "An empty image has no JPEG data."};
    TurboJpegHandle handle(tjInitCompress());
    if (!handle) return Error{ENOMEM, "No JPEG encoder could be made."};

    const int tjQuality = jpegQuality(quality);
    const int subsampling = tjQuality >= kFullChromaQuality ? TJSAMP_444 : TJSAMP_420;
    // RGBX: TurboJPEG skips the fourth byte, which drops the alpha channel.
    const int pixelFormat = format_ == PixelFormat::rgba ? TJPF_RGBX : TJPF_RGB;

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int result =
        tjCompress2(handle.get(), pixels_.get(), width_, static_cast<int>(bytesPerRow()), height_,
                    pixelFormat, &buffer, &size, subsampling, tjQuality, 0);
    std::unique_ptr<unsigned char, TurboJpegBufferDeleter> owned(buffer);
    if (result != 0 || !owned || size == 0)
        return Error{EIO, std::string("The image could not be encoded as JPEG: ") +
                              tjGetErrorStr2(handle.get()) + "."};

    const std::span<const std::uint8_t> jpeg(owned.get(), size);
    if (orientation_ != ImageOrientation::up) return exif::withOrientation(jpeg, orientation_);
    try {
        return std::vector<std::uint8_t>(jpeg.begin(), jpeg.end());
    } catch (const std::bad_alloc&) {
        return Error{ENOMEM, "No memory for the JPEG data."};
    }
}

}  // namespace platform
