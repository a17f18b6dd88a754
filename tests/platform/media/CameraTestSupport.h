#pragma once
// Pictures, cameras and delegates that the camera tests share.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/core/DispatchQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/media/CapturePhotoOutput.h"
#include "platform/media/Image.h"
#include "platform/media/VideoFrame.h"

namespace platform::test {

// Long enough for a loaded machine; a passing test ends as soon as its event arrives.
constexpr double kCameraWait = 20;

struct Rgb {
    int r, g, b;
};

constexpr std::array<Rgb, 4> kQuadrants = {Rgb{220, 30, 30}, Rgb{30, 200, 40}, Rgb{40, 50, 210},
                                           Rgb{230, 220, 40}};

// Four flat quadrants (top left, top right, bottom left, bottom right): a swapped channel, a
// mirrored or shifted picture shows at once, and flat areas survive JPEG almost unchanged.
inline Image quadrantImage(int width, int height) {
    Image image = Image::make(width, height, Image::PixelFormat::rgb).value();
    auto pixels = image.mutablePixels();
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb colour = kQuadrants[(y >= height / 2) * 2 + (x >= width / 2)];
            pixels[i++] = static_cast<std::uint8_t>(colour.r);
            pixels[i++] = static_cast<std::uint8_t>(colour.g);
            pixels[i++] = static_cast<std::uint8_t>(colour.b);
        }
    }
    return image;
}

inline void writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << file;
}

inline void writeQuadrantJpeg(const std::filesystem::path& file, int width, int height) {
    auto jpeg = quadrantImage(width, height).jpegData(1.0);
    ASSERT_TRUE(jpeg) << jpeg.error().description;
    writeFile(file, *jpeg);
}

// Nine points spread over each quadrant, none nearer its edges than an eighth of its side,
// within a JPEG round trip's tolerance: a row read with the wrong stride drifts out of its
// quadrant further down. `pixel` answers the first channel of the pixel at (x, y).
template <typename PixelAt>
void expectQuadrants(int width, int height, PixelAt pixel) {
    constexpr int kTolerance = 12;
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        const Rgb expected = kQuadrants[quadrant];
        for (int fy : {1, 4, 7}) {
            for (int fx : {1, 4, 7}) {
                const int x = (quadrant % 2) * width / 2 + fx * (width / 2) / 8;
                const int y = (quadrant / 2) * height / 2 + fy * (height / 2) / 8;
                const std::uint8_t* p = pixel(x, y);
                EXPECT_NEAR(p[0], expected.r, kTolerance) << "at " << x << ", " << y;
                EXPECT_NEAR(p[1], expected.g, kTolerance) << "at " << x << ", " << y;
                EXPECT_NEAR(p[2], expected.b, kTolerance) << "at " << x << ", " << y;
            }
        }
    }
}

inline void expectQuadrants(const VideoFrame& frame) {
    expectQuadrants(frame.width(), frame.height(), [&](int x, int y) {
        return frame.data() + static_cast<std::size_t>(y) * frame.bytesPerRow() + x * 3;
    });
}

inline void expectQuadrants(const Image& image) {
    expectQuadrants(image.width(), image.height(),
                    [&](int x, int y) { return image.pixelAt(x, y); });
}

// Keeps every call it gets, and where it ran; wakes the main loop after each.
class RecordingDelegate : public CapturePhotoCaptureDelegate {
public:
    struct Call {
        std::optional<std::vector<std::uint8_t>> data;
        std::optional<Error> error;
        bool onCameraQueue = false;
        bool onMainThread = false;
    };

    // Tells where the delegate was destroyed, after it is gone.
    struct Destruction {
        std::atomic<bool> done{false};
        std::thread::id thread;
        std::size_t calls = 0;
    };

    RecordingDelegate() : mainThread_(std::this_thread::get_id()) {}
    ~RecordingDelegate() override {
        destruction_->thread = std::this_thread::get_id();
        destruction_->calls = count();
        destruction_->done = true;
        DispatchQueue::main().async([] {});
    }

    void didFinishProcessingPhoto(CapturePhotoOutput& output, const CapturePhoto& photo,
                                  const std::optional<Error>& error) override {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({photo.fileDataRepresentation(), error,
                              output.callbackQueue().isCurrent(),
                              std::this_thread::get_id() == mainThread_});
        }
        DispatchQueue::main().async([] {});
    }

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    Call call(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return calls_.at(index);
    }
    bool waitForCall() const {
        return RunLoop::main().runUntil([this] { return count() > 0; }, kCameraWait);
    }
    const std::shared_ptr<Destruction>& destruction() const { return destruction_; }

private:
    std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::shared_ptr<Destruction> destruction_ = std::make_shared<Destruction>();
};

}  // namespace platform::test
