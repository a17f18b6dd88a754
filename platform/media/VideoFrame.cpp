/*
 * Compares and copies frames that borrow pixel rows from an owner. Both operations walk the frame
 * row by row through row(), which leaves out each row's padding, so frames with different
 * bytesPerRow values can still match and copy into a packed Image.
 */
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

bool VideoFrame::hasSamePixels(const VideoFrame& other) const {
    if (width_ != other.width_ || height_ != other.height_) return false;
    // The same buffer with the same stride means the same bytes, with no need to read them. Two
    // equal-sized frames without pixels also match here.
    if (data_ == other.data_ && bytesPerRow_ == other.bytesPerRow_) return true;
    if (!data_ || !other.data_) return false;
    for (int y = 0; y < height_; ++y) {
        auto mine = row(y);
        if (!std::equal(mine.begin(), mine.end(), other.row(y).begin())) return false;
    }
    return true;
}

Result<Image> VideoFrame::image() const {
    if (!data_) return Error{EINVAL, "The video frame has no pixels."};
    auto image = Image::make(width_, height_, Image::PixelFormat::rgb);
    if (!image) return image;
    auto pixels = image->mutablePixels();
    // Each padded source row lands at y × width × 3 in the packed copy, overwriting the zero fill
    // from make().
    for (int y = 0; y < height_; ++y) {
        auto source = row(y);
        std::copy(source.begin(), source.end(),
                  pixels.begin() + static_cast<std::ptrdiff_t>(y * image->bytesPerRow()));
    }
    return image;
}

}  // namespace platform
