/*
 * Builds GIF files in memory with giflib's encoder and checks that the loader turns them into
 * composited RGBA frames with the right delays. It also checks that loading by file or resource
 * name works, and that damaged input gives the right error codes. makeGif writes a screen that
 * shares one four-colour table, then one optional graphic control block and one image per
 * FrameSpec. pictureOf turns each decoded frame back into rows of palette letters, so the expected
 * canvases read as small pictures.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/GifLoader.h"
#include "tests/platform/media/MediaTestSupport.h"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Colour table of the test GIFs; index 3 is the one frames mark transparent.
constexpr GifColorType kPalette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
constexpr char kPaletteLetters[] = "RGBW";

struct FrameSpec {
    int left, top, width, height;
    std::vector<GifPixelType> indices;
    int delayCentiseconds;
    int disposal;  // -1: the frame has no graphic control block
    int transparentIndex;
};

// giflib's output callback: UserData is the Bytes vector handed to EGifOpen. Returning the full
// length reports every byte as written.
int appendToBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A GIF89a with the four-colour table above, written by giflib itself.
Bytes makeGif(int width, int height, const std::vector<FrameSpec>& frames) {
    Bytes out;
    int error = 0;
    // `out` is the user data giflib writes through, so it must stay alive until EGifCloseFile
    // below has flushed the trailer.
    GifFileType* gif = EGifOpen(&out, appendToBytes, &error);
    EXPECT_NE(gif, nullptr);
    if (!gif) return out;
    // Selects GIF89a, the version that carries graphic control extensions for delay, disposal and
    // transparency.
    EGifSetGifVersion(gif, true);
    ColorMapObject* colours = GifMakeMapObject(4, kPalette);
    EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 2, 0, colours), GIF_OK);
    GifFreeMapObject(colours);
    for (const auto& frame : frames) {
        // A disposal of -1 writes no control block, so the frame has no delay, disposal or
        // transparent index at all.
        if (frame.disposal >= 0) {
            GraphicsControlBlock control{frame.disposal, false, frame.delayCentiseconds,
                                         frame.transparentIndex};
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), GIF_OK);
        }
        // No local colour map is passed, so every frame indexes the global four-colour table.
        EXPECT_EQ(
            EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, nullptr),
            GIF_OK);
        auto indices = frame.indices;
        // One call writes the whole frame, because `indices` holds all width × height indices in
        // row order.
        EXPECT_EQ(EGifPutLine(gif, indices.data(), static_cast<int>(indices.size())), GIF_OK);
    }
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    return out;
}

void writeFile(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

// Rows of letters from the palette, "." for a fully transparent pixel.
std::vector<std::string> pictureOf(const Image& frame) {
    std::vector<std::string> rows;
    for (int y = 0; y < frame.height(); ++y) {
        std::string row;
        for (int x = 0; x < frame.width(); ++x) {
            const std::uint8_t* p = frame.pixelAt(x, y);
            char letter = '?';
            // Only fully transparent black reads as '.'. Partly transparent or unlisted colours
            // stay '?', since the palette loop runs only for opaque pixels.
            if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) letter = '.';
            for (int i = 0; i < 4 && p[3] == 255; ++i) {
                if (p[0] == kPalette[i].Red && p[1] == kPalette[i].Green &&
                    p[2] == kPalette[i].Blue)
                    letter = kPaletteLetters[i];
            }
            row += letter;
        }
        rows.push_back(row);
    }
    return rows;
}

// Four frames on a 4 × 4 screen that use every disposal that changes what the next one sees:
//   0  red everywhere, kept                                  10 cs
//   1  green over red at (1,1)-(2,1), transparent below it,  20 cs, then cleared to transparent
//   2  blue at (0,0)-(1,0)                                    0 cs, then the canvas before it
//   3  green at (3,3)                                         5 cs
Bytes spinnerGif() {
    // Frame 1 covers (1,1)-(2,2) with rows {G,G} and {3,3}, so its lower row is transparent and
    // shows red. Frame 2's DISPOSE_PREVIOUS restores the canvas left after frame 1's clearing.
    return makeGif(4, 4,
                   {
                       {0, 0, 4, 4, std::vector<GifPixelType>(16, 0), 10, DISPOSE_DO_NOT,
                        NO_TRANSPARENT_COLOR},
                       {1, 1, 2, 2, {1, 1, 3, 3}, 20, DISPOSE_BACKGROUND, 3},
                       {0, 0, 2, 1, {2, 2}, 0, DISPOSE_PREVIOUS, NO_TRANSPARENT_COLOR},
                       {3, 3, 1, 1, {1}, 5, DISPOSAL_UNSPECIFIED, NO_TRANSPARENT_COLOR},
                   });
}

TEST(GifLoaderTests, CompositesFramesWithTransparencyAndDisposal) {
    const auto animation = decodeAnimatedGif(spinnerGif());
    ASSERT_TRUE(animation) << animation.error().description;
    ASSERT_EQ(animation->frames().size(), 4u);
    EXPECT_EQ(animation->width(), 4);
    EXPECT_EQ(animation->height(), 4);

    // Frame 2 starts from the canvas after frame 1's 2 × 2 area was cleared, giving "R..R" twice.
    // Frame 3 starts from that same canvas, because frame 2's blue is undone, and then adds green
    // at (3,3).
    const std::vector<std::vector<std::string>> expected = {
        {"RRRR", "RRRR", "RRRR", "RRRR"},
        {"RRRR", "RGGR", "RRRR", "RRRR"},
        {"BBRR", "R..R", "R..R", "RRRR"},
        {"RRRR", "R..R", "R..R", "RRRG"},
    };
    // Delays are given in centiseconds and read back in seconds: 10 cs is 0.10.
    const double expectedDelays[] = {0.10, 0.20, 0.0, 0.05};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        const auto& frame = animation->frames()[i];
        EXPECT_EQ(frame.image.format(), Image::PixelFormat::rgba);
        EXPECT_EQ(pictureOf(frame.image), expected[i]);
        EXPECT_DOUBLE_EQ(frame.delay, expectedDelays[i]);
    }
    // The duration is the sum of the frame delays: 10 + 20 + 0 + 5 cs = 0.35 s.
    EXPECT_DOUBLE_EQ(animation->duration(), 0.35);
}

TEST(GifLoaderTests, ClipsAFrameThatReachesPastTheScreen) {
    Bytes gif = makeGif(2, 2, {{0, 0, 2, 2, {0, 0, 0, 0}, 0, -1, NO_TRANSPARENT_COLOR}});
    // Header, screen descriptor and a four-colour table come before the image descriptor,
    // whose first field after the separator is the frame's left edge.
    const std::size_t descriptor = 6 + 7 + 3 * 4;
    ASSERT_EQ(gif.at(descriptor), 0x2C);
    // The left edge is a little-endian 16-bit field, so this moves the 2-pixel-wide frame to x =
    // 1. Column 2 falls off the 2 × 2 screen and column 0 is never painted, which gives ".R" rows.
    gif[descriptor + 1] = 1;

    const auto animation = decodeAnimatedGif(gif);
    ASSERT_TRUE(animation) << animation.error().description;
    ASSERT_EQ(animation->frames().size(), 1u);
    EXPECT_EQ(pictureOf(animation->frames()[0].image), (std::vector<std::string>{".R", ".R"}));
    // A frame with no control block gets a delay of zero.
    EXPECT_DOUBLE_EQ(animation->frames()[0].delay, 0.0);
}

TEST(GifLoaderTests, LoadsANamedResourceFromItsFolder) {
    const test::TemporaryFolder folder;
    writeFile(folder.path() / "spinner.gif", spinnerGif());

    // A resource name resolves with or without the ".gif" extension.
    for (const char* name : {"spinner", "spinner.gif"}) {
        SCOPED_TRACE(name);
        const auto animation = loadAnimatedGifResource(folder.path(), name);
        ASSERT_TRUE(animation) << animation.error().description;
        EXPECT_EQ(animation->frames().size(), 4u);
    }
    EXPECT_TRUE(loadAnimatedGif(folder.path() / "spinner.gif"));
    for (const auto& absent : {loadAnimatedGifResource(folder.path(), "absent"),
                               loadAnimatedGif(folder.path() / "absent.gif")}) {
        ASSERT_FALSE(absent);
        // A missing file reports ENOENT, not the EBADMSG that unreadable data gets.
        EXPECT_EQ(absent.error().code, ENOENT) << absent.error().description;
    }
}

TEST(GifLoaderTests, DamagedOrEmptyGifGivesAnError) {
    const Bytes gif = spinnerGif();
    const Bytes noFrames = makeGif(4, 4, {});
    // The screen is 0 × 0 while the frame still has one pixel.
    const Bytes noScreen = makeGif(0, 0, {{0, 0, 1, 1, {0}, 0, -1, NO_TRANSPARENT_COLOR}});
    const Bytes png = test::photoLikeImage(8, 8, Image::PixelFormat::rgb).pngData().value();
    const test::TemporaryFolder folder;

    const std::pair<const char*, Bytes> cases[] = {
        {"nothing", {}},
        {"signature only", Bytes(gif.begin(), gif.begin() + 6)},
        {"cut inside the frames", Bytes(gif.begin(), gif.begin() + gif.size() * 2 / 3)},
        {"cut before the trailer", Bytes(gif.begin(), gif.end() - 1)},
        {"signature and noise", {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0x13, 0x00, 0x42, 0x07}},
        {"no frames", noFrames},
        {"a screen of zero size", noScreen},
        {"a PNG", png},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        // The file is rewritten for each case and loaded by the bare name "damaged", so in-memory
        // decoding and resource loading are held to the same EBADMSG.
        writeFile(folder.path() / "damaged.gif", data);
        for (const auto& damaged :
             {decodeAnimatedGif(data), loadAnimatedGifResource(folder.path(), "damaged")}) {
            ASSERT_FALSE(damaged);
            EXPECT_EQ(damaged.error().code, EBADMSG) << damaged.error().description;
            EXPECT_FALSE(damaged.error().description.empty());
        }
    }
}

TEST(GifLoaderTests, AnAnimationNeedsAFrame) {
    // An empty frame list gives EINVAL.
    const auto none = AnimatedImage::make({});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, EINVAL);
    const auto one =
        AnimatedImage::make({{Image::make(2, 1, Image::PixelFormat::rgba).value(), 0.5}});
    ASSERT_TRUE(one) << one.error().description;
    EXPECT_EQ(one->width(), 2);
    // The animation takes its width from the frame, and its duration is that frame's 0.5 s delay.
    EXPECT_DOUBLE_EQ(one->duration(), 0.5);
}

}  // namespace
}  // namespace platform
