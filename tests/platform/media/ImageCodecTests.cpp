/*
 * Round-trips Image through its JPEG and PNG encoders and decoders, and checks size, colours,
 * orientation, quality mapping and error reporting. It builds some inputs with libjpeg-turbo and
 * libexif directly, so the decoder also meets data the Image code did not write. quadrantImage
 * paints four flat colours and expectQuadrantsClose samples each quadrant's centre within a small
 * tolerance, which lets lossy JPEG pass but not swapped channels or mirrored bitmaps. Helpers that
 * encode record a test failure and return empty bytes, so a broken encoder shows up at its cause.
 */
#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/media/Image.h"
#include "tests/platform/media/MediaTestSupport.h"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr std::array<Rgb, 4> kQuadrantColours = {Rgb{220, 30, 30}, Rgb{30, 200, 40},
                                                 Rgb{40, 50, 210}, Rgb{230, 220, 40}};

// Four flat quadrants (top left, top right, bottom left, bottom right): a swapped channel or a
// mirrored bitmap shows at once, and flat areas survive JPEG almost unchanged.
Image quadrantImage(int width, int height, Image::PixelFormat format) {
    Image image = Image::make(width, height, format).value();
    auto pixels = image.mutablePixels();
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The quadrant index is bottom × 2 + right: 0 top left, 1 top right, 2 bottom left, 3
            // bottom right. In a 64 × 48 image, pixel (40, 30) has x ≥ 32 and y ≥ 24, which is
            // quadrant 3.
            const Rgb colour = kQuadrantColours[(y >= height / 2) * 2 + (x >= width / 2)];
            pixels[i++] = colour.r;
            pixels[i++] = colour.g;
            pixels[i++] = colour.b;
            // Bytes are written one pixel after another with no row padding, at 3 bytes per pixel
            // for rgb and 4 for rgba.
            if (format == Image::PixelFormat::rgba) pixels[i++] = 90;  // alpha, which JPEG drops
        }
    }
    return image;
}

void expectQuadrantsClose(const Image& image) {
    const int w = image.width();
    const int h = image.height();
    // Sampling at the quadrant centres keeps away from the boundaries, where JPEG blends
    // neighbouring colours beyond the ±6 tolerance.
    const std::array<std::pair<int, int>, 4> centres = {
        std::pair{w / 4, h / 4}, std::pair{3 * w / 4, h / 4}, std::pair{w / 4, 3 * h / 4},
        std::pair{3 * w / 4, 3 * h / 4}};
    for (std::size_t q = 0; q < centres.size(); ++q) {
        SCOPED_TRACE(testing::Message() << "quadrant " << q);
        const std::uint8_t* pixel = image.pixelAt(centres[q].first, centres[q].second);
        EXPECT_NEAR(pixel[0], kQuadrantColours[q].r, 6);
        EXPECT_NEAR(pixel[1], kQuadrantColours[q].g, 6);
        EXPECT_NEAR(pixel[2], kQuadrantColours[q].b, 6);
    }
}

bool containsExifSegment(const Bytes& jpeg) {
    // The explicit length keeps both NUL bytes. Built from the bare literal, the view would stop
    // at the first NUL and match any "Exif" text.
    constexpr std::string_view marker("Exif\0\0", 6);
    return std::search(jpeg.begin(), jpeg.end(), marker.begin(), marker.end()) != jpeg.end();
}

// Quality 1.0 by default keeps JPEG loss low enough for the colour tolerance checks.
Bytes encodedJpeg(const Image& image, double quality = 1.0) {
    auto data = image.jpegData(quality);
    if (!data) {
        ADD_FAILURE() << "JPEG encoding failed: " << data.error().description;
        return {};
    }
    return std::move(*data);
}

Bytes encodedPng(const Image& image) {
    auto data = image.pngData();
    if (!data) {
        ADD_FAILURE() << "PNG encoding failed: " << data.error().description;
        return {};
    }
    return std::move(*data);
}

// A four-channel JPEG as print work flows write it (YCCK), which the decoder does not take.
Bytes cmykJpeg(int width, int height) {
    std::vector<unsigned char> cmyk(static_cast<std::size_t>(width) * height * 4, 0x40);
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int result = tjCompress2(handle, cmyk.data(), width, width * 4, height, TJPF_CMYK,
                                   &buffer, &size, TJSAMP_444, 90, 0);
    tjDestroy(handle);
    EXPECT_EQ(result, 0);
    // A failed compression yields an empty vector, not a read through an unset buffer size.
    Bytes jpeg(buffer, buffer + (result == 0 ? size : 0));
    tjFree(buffer);
    return jpeg;
}

TEST(ImageCodecTests, JpegRoundTripKeepsSizeColoursAndEveryOrientation) {
    constexpr ImageOrientation orientations[] = {ImageOrientation::up,
                                                 ImageOrientation::upMirrored,
                                                 ImageOrientation::down,
                                                 ImageOrientation::downMirrored,
                                                 ImageOrientation::leftMirrored,
                                                 ImageOrientation::right,
                                                 ImageOrientation::rightMirrored,
                                                 ImageOrientation::left};
    // The rgba source comes back as rgb, because JPEG keeps no alpha.
    for (const auto format : {Image::PixelFormat::rgb, Image::PixelFormat::rgba}) {
        for (const auto orientation : orientations) {
            SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format)
                                            << ", orientation " << static_cast<int>(orientation));
            Image source = quadrantImage(64, 48, format);
            source.setOrientation(orientation);
            const Bytes jpeg = encodedJpeg(source);
            // An upright image needs no EXIF at all.
            EXPECT_EQ(containsExifSegment(jpeg), orientation != ImageOrientation::up);

            const auto decoded = Image::decode(jpeg);
            ASSERT_TRUE(decoded) << decoded.error().description;
            EXPECT_EQ(decoded->width(), 64);
            // The bitmap keeps its stored 64 × 48 size for every orientation, so orientation
            // travels as metadata and the pixels are not rotated.
            EXPECT_EQ(decoded->height(), 48);
            EXPECT_EQ(decoded->format(), Image::PixelFormat::rgb);
            EXPECT_EQ(decoded->orientation(), orientation);
            EXPECT_EQ(decoded->scale(), 1.0);
            expectQuadrantsClose(*decoded);
        }
    }
}

// APP1 with a little-endian EXIF block made by libexif, holding more than the one tag we write.
Bytes exifSegmentFromLibexif(int orientation) {
    ExifData* exif = exif_data_new();
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    // The X resolution entry sits beside the orientation, so the decoder has to pick the
    // orientation tag out of a block holding more than one tag.
    for (const ExifTag tag : {EXIF_TAG_X_RESOLUTION, EXIF_TAG_ORIENTATION}) {
        ExifEntry* entry = exif_entry_new();
        exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
        exif_entry_initialize(entry, tag);
        if (tag == EXIF_TAG_ORIENTATION)
            exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, static_cast<ExifShort>(orientation));
        exif_entry_unref(entry);
    }
    unsigned char* block = nullptr;
    unsigned int length = 0;
    exif_data_save_data(exif, &block, &length);
    exif_data_unref(exif);

    // APP1 marker FF E1, then a big-endian 16-bit length that counts its own two bytes, hence
    // length + 2.
    Bytes segment = {0xFF, 0xE1, static_cast<std::uint8_t>((length + 2) >> 8),
                     static_cast<std::uint8_t>((length + 2) & 0xFF)};
    segment.insert(segment.end(), block, block + length);
    std::free(block);
    return segment;
}

TEST(ImageCodecTests, ReadsTheOrientationFromExifWrittenElsewhere) {
    Bytes jpeg = encodedJpeg(quadrantImage(32, 32, Image::PixelFormat::rgb));
    ASSERT_FALSE(containsExifSegment(jpeg));
    // EXIF value 8, which imageOrientationFromExif maps to left.
    const Bytes segment = exifSegmentFromLibexif(8);
    // Inserted right after the 2-byte start-of-image marker, so APP1 becomes the first segment.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());

    const auto decoded = Image::decodeJpeg(jpeg);
    ASSERT_TRUE(decoded) << decoded.error().description;
    EXPECT_EQ(decoded->orientation(), ImageOrientation::left);
}

TEST(ImageCodecTests, JpegQualityMapsZeroToOneOntoOneToHundred) {
    // Scale by 100, round to nearest, clamp to 1..100. 0.555 gives 55.5 and rounds to 56, 0.004
    // gives 0.4 and clamps up to 1, and NaN lands on 1 while infinity lands on 100.
    const std::pair<double, int> cases[] = {
        {1.0, 100},
        {0.9, 90},
        {0.555, 56},
        {0.1, 10},
        {0.004, 1},
        {0.0, 1},
        {-2.0, 1},
        {7.0, 100},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 100},
    };
    for (const auto& [quality, expected] : cases)
        EXPECT_EQ(Image::jpegQuality(quality), expected) << "quality " << quality;
}

TEST(ImageCodecTests, HigherQualityGivesLargerJpegData) {
    const Image photo = test::photoLikeImage(320, 240, Image::PixelFormat::rgb);
    const Bytes best = encodedJpeg(photo, 1.0);
    const Bytes poor = encodedJpeg(photo, 0.1);
    ASSERT_FALSE(poor.empty());
    // Best quality must be more than twice the size of quality 0.1 on the same photo-like content.
    EXPECT_GT(best.size(), poor.size() * 2);
}

TEST(ImageCodecTests, PngRoundTripKeepsEveryPixelExactly) {
    for (const auto format : {Image::PixelFormat::rgb, Image::PixelFormat::rgba}) {
        SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format));
        Image source = test::photoLikeImage(37, 23, format, 7);
        if (format == Image::PixelFormat::rgba) {
            // Alpha from clear to opaque: nothing may be premultiplied or dropped.
            auto pixels = source.mutablePixels();
            for (std::size_t i = 3; i < pixels.size(); i += 4)
                pixels[i] = static_cast<std::uint8_t>(i * 37 % 256);
        }
        source.setOrientation(ImageOrientation::right);  // PNG has nowhere to keep it

        const auto decoded = Image::decode(encodedPng(source));
        ASSERT_TRUE(decoded) << decoded.error().description;
        EXPECT_EQ(decoded->width(), source.width());
        EXPECT_EQ(decoded->height(), source.height());
        EXPECT_EQ(decoded->format(), format);
        // Orientation is lost in PNG and reads back as up.
        EXPECT_EQ(decoded->orientation(), ImageOrientation::up);
        // Every byte must match exactly, alpha included.
        EXPECT_TRUE(std::ranges::equal(decoded->pixels(), source.pixels()));
    }
}

Bytes truncated(const Bytes& data, std::size_t length) {
    // `length` must not exceed data.size().
    return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
}

// The byte offset of the first segment or chunk whose marker or type matches.
std::size_t offsetOf(const Bytes& data, std::initializer_list<std::uint8_t> pattern) {
    const auto found = std::search(data.begin(), data.end(), pattern.begin(), pattern.end());
    // A missing pattern is recorded as a test failure.
    if (found == data.end()) ADD_FAILURE() << "pattern not found";
    return static_cast<std::size_t>(found - data.begin());
}

TEST(ImageCodecTests, DamagedOrUnsupportedDataGivesAnError) {
    const Image photo = test::photoLikeImage(96, 64, Image::PixelFormat::rgb);
    const Bytes jpeg = encodedJpeg(photo, 0.9);
    const Bytes png = encodedPng(photo);

    Bytes jpegWithZeroHeight = jpeg;
    const std::size_t frameHeader = offsetOf(jpeg, {0xFF, 0xC0});
    // In an SOF0 segment, bytes +2..+3 are its length, +4 the precision and +5..+6 the big-endian
    // image height.
    jpegWithZeroHeight[frameHeader + 5] = 0;
    jpegWithZeroHeight[frameHeader + 6] = 0;

    Bytes pngWithBadChecksum = png;
    // Offset +10 is 6 bytes into the IDAT data, past the 4-byte type. The flipped byte no longer
    // matches the chunk's CRC.
    pngWithBadChecksum[offsetOf(png, {'I', 'D', 'A', 'T'}) + 10] ^= 0x55;

    struct Case {
        const char* name;
        Bytes data;
        int jpegCode = EBADMSG;  // what decode() and decodeJpeg() answer; decodePng() EBADMSG
    };
    const Case cases[] = {
        {"nothing", {}},
        {"text", {'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'}},
        {"JPEG signature only", {0xFF, 0xD8, 0xFF}},
        {"JPEG cut in half", truncated(jpeg, jpeg.size() / 2)},
        {"JPEG cut before its scan", truncated(jpeg, offsetOf(jpeg, {0xFF, 0xDA}))},
        {"JPEG of zero height", jpegWithZeroHeight},
        {"PNG signature only", truncated(png, 8)},
        {"PNG cut in half", truncated(png, png.size() / 2)},
        {"PNG with a damaged image chunk", pngWithBadChecksum},
        {"PNG given to the JPEG decoder", png},
        {"CMYK JPEG", cmykJpeg(16, 8), ENOTSUP},
    };
    auto expectError = [](const Result<Image>& decoded, int code, const char* decoder) {
        SCOPED_TRACE(decoder);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().code, code) << decoded.error().description;
        EXPECT_FALSE(decoded.error().description.empty());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The intact PNG is checked only against decodeJpeg, because decode and decodePng would
        // accept it. The cut PNGs differ from it and are checked by all three.
        const bool isPng = c.data == png;
        if (!isPng) expectError(Image::decode(c.data), c.jpegCode, "decode");
        expectError(Image::decodeJpeg(c.data), c.jpegCode, "decodeJpeg");
        if (!isPng) expectError(Image::decodePng(c.data), EBADMSG, "decodePng");
    }
    // The reverse mix-up: the PNG decoder must reject a valid JPEG.
    expectError(Image::decodePng(jpeg), EBADMSG, "decodePng of a JPEG");
    // The libraries' own words say what is wrong with the data.
    const auto cut = Image::decode(truncated(jpeg, jpeg.size() / 2));
    ASSERT_FALSE(cut);
    // The description must carry the library's own message, here the JPEG library's text for data
    // that ends early.
    EXPECT_NE(cut.error().description.find("Premature end"), std::string::npos)
        << cut.error().description;
    const auto damaged = Image::decode(pngWithBadChecksum);
    ASSERT_FALSE(damaged);
    EXPECT_NE(damaged.error().description.find("IDAT"), std::string::npos)
        << damaged.error().description;
    // The untouched data decodes, so each failure above comes from its damage.
    EXPECT_TRUE(Image::decodeJpeg(jpeg));
    EXPECT_TRUE(Image::decodePng(png));
}

TEST(ImageCodecTests, LoadsFilesAndSaysWhyAFileGivesNoImage) {
    const test::TemporaryFolder folder;
    Image photo = quadrantImage(40, 30, Image::PixelFormat::rgb);
    photo.setOrientation(ImageOrientation::right);
    const Bytes jpeg = encodedJpeg(photo);
    {
        std::ofstream file(folder.path() / "photo.jpg", std::ios::binary);
        file.write(reinterpret_cast<const char*>(jpeg.data()),
                   static_cast<std::streamsize>(jpeg.size()));
    }

    {
        std::ofstream file(folder.path() / "cut.jpg", std::ios::binary);
        file.write(reinterpret_cast<const char*>(jpeg.data()),
                   static_cast<std::streamsize>(jpeg.size() - 10));
    }
    // The temporary stream creates a zero-byte file.
    std::ofstream(folder.path() / "empty.png").close();

    const auto loaded = Image::load(folder.path() / "photo.jpg");
    ASSERT_TRUE(loaded) << loaded.error().description;
    EXPECT_EQ(loaded->width(), 40);
    EXPECT_EQ(loaded->orientation(), ImageOrientation::right);

    const std::pair<const char*, int> failures[] = {
        {"cut.jpg", EBADMSG},
        {"empty.png", EBADMSG},
        {"missing.jpg", ENOENT},
        {"", EINVAL},  // the folder itself
    };
    for (const auto& [name, code] : failures) {
        SCOPED_TRACE(name);
        const auto failed = Image::load(folder.path() / name);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, code) << failed.error().description;
    }
}

}  // namespace
}  // namespace platform
