/*
 * Turns GIF data into an AnimatedImage. giflib reads the whole file from memory through
 * readFromMemory, then composite replays the frames in order on one RGBA canvas the size of the
 * logical screen. Each frame is drawn with its colour table and transparent index, a copy of the
 * canvas becomes the output frame, and the frame's disposal mode then prepares the canvas for the
 * next one. Memory failures become ENOMEM, and giflib's failures become EBADMSG.
 */
#include "platform/media/GifLoader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/media/FileBytes.h"

namespace platform {

namespace {

struct MemoryReader {
    std::span<const std::uint8_t> data;
    std::size_t position = 0;
};

// giflib's read callback: it copies at most the bytes left, so at the end of the data it answers
// fewer than asked, and position never passes the size.
int readFromMemory(GifFileType* gif, GifByteType* destination, int length) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    if (length <= 0) return 0;
    const std::size_t count =
        std::min(static_cast<std::size_t>(length), reader->data.size() - reader->position);
    std::memcpy(destination, reader->data.data() + reader->position, count);
    reader->position += count;
    return static_cast<int>(count);
}

struct GifFileDeleter {
    void operator()(GifFileType* gif) const {
        int error = 0;
        // The close error is not needed, since the file is only being released.
        DGifCloseFile(gif, &error);
    }
};

struct FrameRect {
    int left;
    int top;
    int right;
    int bottom;
};

// A frame may claim to reach past the logical screen; only the part on the canvas counts.
FrameRect clippedRect(const GifImageDesc& desc, const Image& canvas) {
    // Each edge is clamped on its own: a frame at Left 10 with Width 20 on a canvas 25 wide covers
    // columns 10 up to 25.
    return {std::clamp(desc.Left, 0, canvas.width()), std::clamp(desc.Top, 0, canvas.height()),
            std::clamp(desc.Left + desc.Width, 0, canvas.width()),
            std::clamp(desc.Top + desc.Height, 0, canvas.height())};
}

void drawFrame(Image& canvas, const SavedImage& frame, const ColorMapObject& colors,
               int transparentIndex) {
    const GifImageDesc& desc = frame.ImageDesc;
    const FrameRect rect = clippedRect(desc, canvas);
    auto pixels = canvas.mutablePixels();
    for (int y = rect.top; y < rect.bottom; ++y) {
        // Rows and columns of the raster are relative to the frame's own origin and width, not the
        // canvas's.
        const GifByteType* source =
            frame.RasterBits + static_cast<std::size_t>(y - desc.Top) * desc.Width;
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * canvas.bytesPerRow();
        for (int x = rect.left; x < rect.right; ++x) {
            const int index = source[x - desc.Left];
            // An index past the colour table has no colour to show; like a transparent one it
            // lets the canvas show through.
            if (index == transparentIndex || index >= colors.ColorCount) continue;
            const GifColorType& color = colors.Colors[index];
            // Four bytes per canvas pixel in RGBA order; a drawn pixel is always opaque.
            std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 4;
            pixel[0] = color.Red;
            pixel[1] = color.Green;
            pixel[2] = color.Blue;
            pixel[3] = 0xFF;
        }
    }
}

void clearRect(Image& canvas, const GifImageDesc& desc) {
    const FrameRect rect = clippedRect(desc, canvas);
    // A frame entirely off the canvas has nothing to clear; the rows loop also stops at once when
    // the clipped height is zero.
    if (rect.left >= rect.right) return;
    auto pixels = canvas.mutablePixels();
    for (int y = rect.top; y < rect.bottom; ++y) {
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * canvas.bytesPerRow();
        // Zeroing all four bytes leaves the pixel transparent.
        std::memset(row + static_cast<std::size_t>(rect.left) * 4, 0,
                    static_cast<std::size_t>(rect.right - rect.left) * 4);
    }
}

Error undecodable(int gifError) {
    // GifErrorString may give no text, so there is a fallback.
    const char* reason = GifErrorString(gifError);
    return Error{EBADMSG, std::string("The GIF data could not be decoded: ") +
                              (reason ? reason : "unknown error") + "."};
}

Result<AnimatedImage> composite(GifFileType& gif) {
    if (gif.ImageCount <= 0) return Error{EBADMSG, "The GIF data holds no frame."};
    if (gif.SWidth <= 0 || gif.SHeight <= 0)
        return Error{EBADMSG, "The GIF data has a screen without pixels."};

    auto made = Image::make(gif.SWidth, gif.SHeight, Image::PixelFormat::rgba);
    if (!made) return made.error();
    Image canvas = std::move(*made);
    std::vector<AnimatedImageFrame> frames;
    frames.reserve(static_cast<std::size_t>(gif.ImageCount));
    for (int i = 0; i < gif.ImageCount; ++i) {
        const SavedImage& frame = gif.SavedImages[i];
        // A frame's own colour table comes before the global one.
        const ColorMapObject* colors =
            frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif.SColorMap;
        if (!colors || !colors->Colors || !frame.RasterBits)
            return Error{EBADMSG, "Frame " + std::to_string(i + 1) +
                                      " of the GIF data has no colour table or no pixels."};

        // Initialised first because DGifSavedExtensionToGCB leaves the block untouched when the
        // frame has no control extension.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        // Without a control block the defaults stand: keep the frame, no delay, no transparency.
        DGifSavedExtensionToGCB(&gif, i, &control);

        std::optional<Image> before;
        // The canvas is saved only when the frame asks to restore it afterwards, since a copy
        // costs a whole screen of pixels.
        if (control.DisposalMode == DISPOSE_PREVIOUS) before = canvas;
        drawFrame(canvas, frame, *colors, control.TransparentColor);
        // The frame is copied before disposal, so disposal shapes only the next frame; a delay of
        // 10 centiseconds becomes 0.1 s.
        frames.push_back({canvas, control.DelayTime / 100.0});

        if (control.DisposalMode == DISPOSE_BACKGROUND)
            clearRect(canvas, frame.ImageDesc);
        else if (before)
            canvas = std::move(*before);
    }
    return AnimatedImage::make(std::move(frames));
}

}  // namespace

Result<AnimatedImage> decodeAnimatedGif(std::span<const std::uint8_t> data) {
    if (data.empty()) return Error{EBADMSG, "The GIF data is empty."};
    // The reader is declared before gif, so it is destroyed after giflib is done reading through
    // it.
    MemoryReader reader{data};
    int error = 0;
    std::unique_ptr<GifFileType, GifFileDeleter> gif(DGifOpen(&reader, readFromMemory, &error));
    if (!gif) return undecodable(error);
    // DGifSlurp reads every frame into SavedImages; once the file is open, its failures are
    // reported through gif->Error.
    if (DGifSlurp(gif.get()) != GIF_OK) return undecodable(gif->Error);
    // The frames are copies of the canvas; running out of memory part way gives no animation.
    try {
        return composite(*gif);
    } catch (const std::bad_alloc&) {
        return Error{ENOMEM, "No memory for the frames of the GIF animation."};
    }
}

Result<AnimatedImage> loadAnimatedGif(const std::filesystem::path& file) {
    auto data = media::readFileBytes(file);
    if (!data) return data.error();
    return decodeAnimatedGif(*data);
}

Result<AnimatedImage> loadAnimatedGifResource(const std::filesystem::path& resourceFolder,
                                              const std::string& name) {
    // The match is case-sensitive: "spinner.GIF" becomes "spinner.GIF.gif".
    const bool hasExtension = name.size() >= 4 && name.compare(name.size() - 4, 4, ".gif") == 0;
    return loadAnimatedGif(resourceFolder / (hasExtension ? name : name + ".gif"));
}

}  // namespace platform
