#pragma once
// One picture of a live camera stream: 8-bit RGB rows, each `bytesPerRow` apart (rows may be
// padded). The pixels belong to whatever made the frame (a GStreamer buffer, say); the frame
// keeps that owner alive, so it can travel between threads without copying.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/media/Image.h"

namespace platform {

class BW_EXPORT VideoFrame {
public:
    // `data` holds `height` rows of `bytesPerRow` bytes (the last one at least width × 3);
    // `owner` keeps them valid and is released with the frame.
    VideoFrame(int width, int height, std::size_t bytesPerRow, const std::uint8_t* data,
               std::shared_ptr<const void> owner);

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    const std::uint8_t* data() const { return data_; }
    // The width × 3 bytes of a row, without its padding.
    std::span<const std::uint8_t> row(int y) const {
        return {data_ + static_cast<std::size_t>(y) * bytesPerRow_,
                static_cast<std::size_t>(width_) * 3};
    }

    // The same picture: same size and the same bytes in every row (padding aside). Frames over
    // the same pixels answer at once.
    bool hasSamePixels(const VideoFrame& other) const;

    // A tightly packed copy, for encoding; fails when the frame has no pixels or the copy
    // cannot be made.
    Result<Image> image() const;

private:
    int width_;
    int height_;
    std::size_t bytesPerRow_;
    const std::uint8_t* data_;
    std::shared_ptr<const void> owner_;
};

}  // namespace platform
