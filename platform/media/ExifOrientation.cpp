/*
 * Reads and writes the JPEG orientation flag. readOrientation lets libexif parse the data and
 * falls back to up whenever the Orientation entry is missing or unusable. withOrientation parses
 * nothing: it checks for SOI, fills the orientation into a fixed APP1 segment and splices that in
 * after SOI, or after a leading APP0 segment.
 */
#include "platform/media/ExifOrientation.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>

namespace platform::exif {

namespace {

struct ExifDataDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

}  // namespace

ImageOrientation readOrientation(std::span<const std::uint8_t> jpeg) {
    // Owned through the deleter, so every early return drops the libexif reference.
    std::unique_ptr<ExifData, ExifDataDeleter> data(exif_data_new());
    if (!data || jpeg.empty()) return ImageOrientation::up;
    // EXIF sits at the front of the file, so a cap on the length loses nothing.
    const auto length = static_cast<unsigned int>(
        std::min<std::size_t>(jpeg.size(), std::numeric_limits<unsigned int>::max()));
    exif_data_load_data(data.get(), jpeg.data(), length);

    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // The value is read only from an entry holding at least one two-byte SHORT, so exif_get_short
    // never reads past the entry; the byte order is the one the loaded data declares.
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data ||
        entry->size < 2)
        return ImageOrientation::up;
    return imageOrientationFromExif(
        exif_get_short(entry->data, exif_data_get_byte_order(data.get())));
}

Result<std::vector<std::uint8_t>> withOrientation(std::span<const std::uint8_t> jpeg,
                                                  ImageOrientation orientation) {
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return Error{EBADMSG, "The data is no JPEG: it does not begin with a start of image."};

    const auto value = static_cast<std::uint8_t>(orientation);
    // Big-endian TIFF header, one directory with one SHORT entry, no next directory.
    const std::array<std::uint8_t, 36> segment = {
        0xFF, 0xE1,  0x00, 0x22,                          // APP1, length 34
        'E',  'x',   'i',  'f',  0x00, 0x00,              // EXIF identifier
        'M',  'M',   0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,  // TIFF header, directory at 8
        0x00, 0x01,                                       // one entry
        0x01, 0x12,  0x00, 0x03,                          // Orientation, SHORT
        0x00, 0x00,  0x00, 0x01,                          // one value
        0x00, value, 0x00, 0x00,                          // the value, padded to four bytes
        0x00, 0x00,  0x00, 0x00,                          // no next directory
    };

    std::size_t insertAt = 2;
    if (jpeg.size() >= 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) {
        // The APP0 length is big-endian and counts its own two length bytes but not the marker, so
        // the segment ends at 2 + 2 + length: a length of 16 puts the insertion at byte 20.
        const std::size_t app0Length = (std::size_t{jpeg[4]} << 8) | jpeg[5];
        // A length reaching past the data leaves the insertion right after SOI.
        if (2 + 2 + app0Length <= jpeg.size()) insertAt = 2 + 2 + app0Length;
    }

    try {
        std::vector<std::uint8_t> result;
        // The capacity is the exact final size, so the three inserts need no further allocation.
        result.reserve(jpeg.size() + segment.size());
        result.insert(result.end(), jpeg.begin(), jpeg.begin() + insertAt);
        result.insert(result.end(), segment.begin(), segment.end());
        result.insert(result.end(), jpeg.begin() + insertAt, jpeg.end());
        return result;
    } catch (const std::bad_alloc&) {
        return Error{ENOMEM, "No memory for the JPEG data."};
    }
}

}  // namespace platform::exif
