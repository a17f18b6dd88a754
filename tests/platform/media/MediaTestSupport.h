#pragma once
// Pictures and folders the media tests make for themselves.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/media/Image.h"
#include "tests/support/TemporaryFolder.h"

namespace platform::test {

// Smooth gradients with a little noise, so JPEG has something photo-like to compress.
inline Image photoLikeImage(int width, int height, Image::PixelFormat format, unsigned seed = 1) {
    Image image = Image::make(width, height, format).value();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    auto pixels = image.mutablePixels();
    const int channels = image.channels();
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int base[4] = {255 * x / width, 255 * y / height,
                                 255 * (x + y) / (width + height), 255};
            for (int c = 0; c < channels; ++c)
                pixels[i++] = static_cast<std::uint8_t>(
                    c == 3 ? 255 : std::clamp(base[c] + noise(random), 0, 255));
        }
    }
    return image;
}

// A fresh folder for one test's files, removed with everything in it afterwards.
class TemporaryFolder : public bwtest::TemporaryFolder {
public:
    TemporaryFolder() : bwtest::TemporaryFolder("bw-media") {}
};

}  // namespace platform::test
