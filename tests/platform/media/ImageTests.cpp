/*
 * Checks Image construction limits, copy and move behaviour, EXIF orientation mapping, and both
 * cropped and centerSquareCrop. patternedImage writes every pixel as an encoding of its own
 * coordinates. expectCutFrom and expectCornersCutFrom can then tell, from a cut's corners and
 * centre, exactly which source pixel landed where, which checks both the origin and the extent of
 * a cut. Table-driven cases give the expected origin and size, or give none when an EINVAL error
 * is expected.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/media/Image.h"

namespace platform {
namespace {

// Every pixel names its own coordinates (for sides up to 4096), so a cut shows where it came
// from: R and G are the low bytes of x and y, B holds their high nibbles, A is a checksum.
std::uint8_t patternChannel(int x, int y, int channel) {
    switch (channel) {
        case 0:
            return static_cast<std::uint8_t>(x & 0xFF);
        case 1:
            return static_cast<std::uint8_t>(y & 0xFF);
        case 2:
            return static_cast<std::uint8_t>(((x >> 8) & 0x0F) | (((y >> 8) & 0x0F) << 4));
        default:
            // Only rgba reaches this channel. For (300, 5): R = 44, G = 5, B = 1 and A = (2100 +
            // 65) & 0xFF = 117.
            return static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
    }
}

Image patternedImage(int width, int height, Image::PixelFormat format) {
    Image image = Image::make(width, height, format).value();
    auto pixels = image.mutablePixels();
    const int channels = image.channels();
    std::size_t i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) pixels[i++] = patternChannel(x, y, c);
    return image;
}

// Pixel (x, y) of the cut must be pixel (x + originX, y + originY) of the source pattern.
void expectCutFrom(const Image& cut, int originX, int originY, int x, int y) {
    SCOPED_TRACE(testing::Message() << "cut pixel (" << x << ", " << y << ")");
    const std::uint8_t* pixel = cut.pixelAt(x, y);
    for (int c = 0; c < cut.channels(); ++c)
        EXPECT_EQ(pixel[c], patternChannel(x + originX, y + originY, c)) << "channel " << c;
}

void expectCornersCutFrom(const Image& cut, int originX, int originY) {
    const int right = cut.width() - 1;
    const int bottom = cut.height() - 1;
    expectCutFrom(cut, originX, originY, 0, 0);
    expectCutFrom(cut, originX, originY, right, 0);
    expectCutFrom(cut, originX, originY, 0, bottom);
    expectCutFrom(cut, originX, originY, right, bottom);
    // Four corners and the centre catch a wrong origin, a wrong size and a wrong row stride.
    expectCutFrom(cut, originX, originY, right / 2, bottom / 2);
}

TEST(ImageTests, RefusesSizesAndPixelDataThatDoNotFit) {
    struct Case {
        const char* name;
        int width, height;
        Image::PixelFormat format;
        std::optional<std::size_t> pixelBytes;  // none: a zero-filled bitmap
        int expectedCode;                       // 0: an image
    };
    // kMax × kMax × 4 bytes cannot be addressed, so it gives EOVERFLOW and not EINVAL.
    constexpr int kMax = std::numeric_limits<int>::max();
    const Case cases[] = {
        {"zero width", 0, 10, Image::PixelFormat::rgb, std::nullopt, EINVAL},
        {"negative height", 10, -1, Image::PixelFormat::rgba, std::nullopt, EINVAL},
        {"zero size with pixels", 0, 0, Image::PixelFormat::rgb, 0, EINVAL},
        {"too few bytes", 2, 1, Image::PixelFormat::rgba, 6, EINVAL},
        {"too many bytes", 1, 1, Image::PixelFormat::rgb, 4, EINVAL},
        {"too large to address", kMax, kMax, Image::PixelFormat::rgba, std::nullopt, EOVERFLOW},
        {"zero-filled", 3, 2, Image::PixelFormat::rgba, std::nullopt, 0},
        {"bytes that fit", 2, 1, Image::PixelFormat::rgb, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes(c.pixelBytes.value_or(0), 0x5A);
        const auto image = c.pixelBytes ? Image::make(c.width, c.height, c.format, bytes)
                                        : Image::make(c.width, c.height, c.format);
        if (c.expectedCode != 0) {
            ASSERT_FALSE(image);
            EXPECT_EQ(image.error().code, c.expectedCode);
            EXPECT_FALSE(image.error().description.empty());
            continue;
        }
        ASSERT_TRUE(image) << image.error().description;
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        // Given bytes must come through unchanged as 0x5A. The overload without pixels must
        // zero-fill.
        const std::uint8_t fill = c.pixelBytes ? 0x5A : 0;
        for (std::uint8_t byte : image->pixels()) ASSERT_EQ(byte, fill);
    }
}

TEST(ImageTests, CopiesOwnTheirPixelsAndMovesLeaveAnEmptyImage) {
    Image original = patternedImage(3, 2, Image::PixelFormat::rgb);
    original.setScale(2.0);
    original.setOrientation(ImageOrientation::left);
    Image copy = original;
    // Writing through the copy must leave the original untouched, so a copy owns separate pixels.
    copy.mutablePixels()[0] = 0xEE;
    EXPECT_EQ(original.pixels()[0], patternChannel(0, 0, 0));
    EXPECT_EQ(copy.scale(), 2.0);
    EXPECT_EQ(copy.orientation(), ImageOrientation::left);

    Image moved = std::move(copy);
    EXPECT_EQ(moved.pixels()[0], 0xEE);
    // The test relies on a moved-from Image being empty, with width 0 and no pixels.
    EXPECT_EQ(copy.width(), 0);
    EXPECT_TRUE(copy.pixels().empty());
    Image copyOfEmpty = copy;
    EXPECT_TRUE(copyOfEmpty.pixels().empty());

    // An empty image has nothing to cut or encode.
    for (const Image* empty : {&copy, &copyOfEmpty}) {
        const auto cut = empty->cropped(0, 0, 1, 1);
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error().code, EINVAL);
        const auto jpeg = empty->jpegData(1.0);
        ASSERT_FALSE(jpeg);
        EXPECT_EQ(jpeg.error().code, EINVAL);
        const auto png = empty->pngData();
        ASSERT_FALSE(png);
        EXPECT_EQ(png.error().code, EINVAL);
    }
    // centerSquareCrop returns an Image, not a Result, so an empty input comes back empty instead
    // of as an error.
    EXPECT_EQ(centerSquareCrop(copy).width(), 0) << "an empty image stays as it is";
}

TEST(ImageTests, ExifValuesOutsideTheEightOrientationsReadAsUp) {
    EXPECT_EQ(imageOrientationFromExif(6), ImageOrientation::right);
    EXPECT_EQ(imageOrientationFromExif(8), ImageOrientation::left);
    // Values 0 and 9 fall outside 1..8 and read as up.
    EXPECT_EQ(imageOrientationFromExif(0), ImageOrientation::up);
    EXPECT_EQ(imageOrientationFromExif(9), ImageOrientation::up);
}

struct CropCase {
    const char* name;
    int x, y, width, height;
    std::optional<std::pair<int, int>> expectedOrigin;  // none: no image
    int expectedWidth, expectedHeight;
};

TEST(ImageTests, CropCutsInBitmapCoordinatesAndClipsToTheBitmap) {
    // Clipping traces: "past the right and bottom edges" keeps 10 - 6 = 4 columns and 8 - 5 = 3
    // rows. "Before the left and top edges" spans x -3..1 and y -2..1, leaving 2 × 2 from (0, 0).
    // "Would wrap around int" has x + width past INT_MAX and must be refused, not wrapped.
    const CropCase cases[] = {
        {"inside", 2, 3, 4, 5, std::pair{2, 3}, 4, 5},
        {"whole bitmap", 0, 0, 10, 8, std::pair{0, 0}, 10, 8},
        {"single pixel at the far corner", 9, 7, 1, 1, std::pair{9, 7}, 1, 1},
        {"past the right and bottom edges", 6, 5, 10, 10, std::pair{6, 5}, 4, 3},
        {"before the left and top edges", -3, -2, 5, 4, std::pair{0, 0}, 2, 2},
        {"wholly right of the bitmap", 10, 0, 3, 3, std::nullopt, 0, 0},
        {"wholly above the bitmap", 0, -5, 3, 5, std::nullopt, 0, 0},
        {"zero width", 1, 1, 0, 3, std::nullopt, 0, 0},
        {"negative height", 1, 1, 3, -2, std::nullopt, 0, 0},
        {"would wrap around int", 2147483000, 0, 2147483000, 4, std::nullopt, 0, 0},
    };
    Image source = patternedImage(10, 8, Image::PixelFormat::rgba);
    source.setScale(3.0);
    // Scale and orientation are set only so the test can check that a cut keeps them. The cut
    // rectangle is in stored bitmap coordinates whatever the orientation is.
    source.setOrientation(ImageOrientation::rightMirrored);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = source.cropped(c.x, c.y, c.width, c.height);
        if (!c.expectedOrigin) {
            ASSERT_FALSE(cut);
            EXPECT_EQ(cut.error().code, EINVAL);
            continue;
        }
        ASSERT_TRUE(cut) << cut.error().description;
        EXPECT_EQ(cut->width(), c.expectedWidth);
        EXPECT_EQ(cut->height(), c.expectedHeight);
        EXPECT_EQ(cut->format(), Image::PixelFormat::rgba);
        EXPECT_EQ(cut->scale(), 3.0);
        EXPECT_EQ(cut->orientation(), ImageOrientation::rightMirrored);
        expectCornersCutFrom(*cut, c.expectedOrigin->first, c.expectedOrigin->second);
    }
}

struct SquareCase {
    const char* name;
    int width, height;
    Image::PixelFormat format;
    double scale;
    ImageOrientation orientation;
    int expectedX, expectedY, expectedSide;
};

TEST(ImageTests, CenterSquareCropCutsTheCentredSquareAndKeepsScaleAndOrientation) {
    // Side = min(width, height) and origin = (difference) / 2, rounded down. For 4032 × 3024:
    // (4032 - 3024) / 2 = 504. For 5 × 2: (5 - 2) / 2 = 1.5, which becomes 1. For 1 × 4: (4 - 1) /
    // 2 = 1.5, which also becomes 1.
    const SquareCase cases[] = {
        {"landscape photo", 4032, 3024, Image::PixelFormat::rgb, 1.0, ImageOrientation::right, 504,
         0, 3024},
        {"portrait photo", 3024, 4032, Image::PixelFormat::rgb, 1.0, ImageOrientation::up, 0, 504,
         3024},
        {"square stays whole", 640, 640, Image::PixelFormat::rgba, 2.0, ImageOrientation::down, 0,
         0, 640},
        {"one pixel", 1, 1, Image::PixelFormat::rgb, 3.0, ImageOrientation::leftMirrored, 0, 0, 1},
        // A half-pixel origin rounds down and the cut stays square.
        {"odd difference across", 5, 2, Image::PixelFormat::rgba, 1.0, ImageOrientation::left, 1, 0,
         2},
        {"odd difference down", 1, 4, Image::PixelFormat::rgb, 1.0, ImageOrientation::upMirrored, 0,
         1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image source = patternedImage(c.width, c.height, c.format);
        source.setScale(c.scale);
        source.setOrientation(c.orientation);

        const Image square = centerSquareCrop(source);
        ASSERT_EQ(square.width(), c.expectedSide);
        ASSERT_EQ(square.height(), c.expectedSide);
        EXPECT_EQ(square.format(), c.format);
        EXPECT_EQ(square.scale(), c.scale);
        EXPECT_EQ(square.orientation(), c.orientation);
        // Sides up to 4032 stay within the 4096 the pattern can tell apart.
        expectCornersCutFrom(square, c.expectedX, c.expectedY);
    }
}

}  // namespace
}  // namespace platform
