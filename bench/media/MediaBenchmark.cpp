// The saved test photo's path through our image code (decode, centred square, JPEG at quality
// 1.0) beside TurboJPEG doing nothing but decode and re-encode the same photo at quality 100,
// and the ratio of the two.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/Image.h"

namespace {

constexpr int kPhotoWidth = 4032;
constexpr int kPhotoHeight = 3024;

// A synthetic camera photo: soft gradients and a few blurred blobs for structure, sensor-like
// noise on top, stored as a phone stores a landscape shot taken upright (orientation right).
const std::vector<std::uint8_t>& cameraPhoto() {
    static const std::vector<std::uint8_t> jpeg = [] {
        auto image =
            platform::Image::make(kPhotoWidth, kPhotoHeight, platform::Image::PixelFormat::rgb)
                .value();
        auto pixels = image.mutablePixels();
        std::uint32_t state = 2463534242u;
        auto noise = [&state] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return static_cast<int>(state % 17) - 8;
        };
        struct Blob {
            double x, y, radius;
            int r, g, b;
        };
        const Blob blobs[] = {{1200, 900, 500, 90, 40, 20},
                              {2900, 1700, 800, 20, 60, 90},
                              {2000, 2600, 400, 70, 70, -40}};
        std::size_t i = 0;
        for (int y = 0; y < kPhotoHeight; ++y) {
            for (int x = 0; x < kPhotoWidth; ++x) {
                double rgb[3] = {60 + 120.0 * x / kPhotoWidth, 80 + 100.0 * y / kPhotoHeight,
                                 150 - 60.0 * (x + y) / (kPhotoWidth + kPhotoHeight)};
                for (const auto& blob : blobs) {
                    const double d2 = (x - blob.x) * (x - blob.x) + (y - blob.y) * (y - blob.y);
                    const double weight = std::exp(-d2 / (2 * blob.radius * blob.radius));
                    rgb[0] += blob.r * weight;
                    rgb[1] += blob.g * weight;
                    rgb[2] += blob.b * weight;
                }
                for (double channel : rgb)
                    pixels[i++] = static_cast<std::uint8_t>(
                        std::clamp(static_cast<int>(channel) + noise(), 0, 255));
            }
        }
        image.setOrientation(platform::ImageOrientation::right);
        return image.jpegData(0.85).value();
    }();
    return jpeg;
}

void BM_OursDecodeCenterSquareEncode(benchmark::State& state) {
    const auto& photo = cameraPhoto();
    std::size_t outputBytes = 0;
    for (auto _ : state) {
        auto image = platform::Image::decode(photo);
        if (!image) {
            state.SkipWithError("the photo did not decode");
            return;
        }
        const platform::Image square = platform::centerSquareCrop(*image);
        auto jpeg = square.jpegData(1.0);
        if (!jpeg) {
            state.SkipWithError("the square did not encode");
            return;
        }
        outputBytes = jpeg->size();
        benchmark::DoNotOptimize(jpeg->data());
    }
    state.counters["out_MB"] = outputBytes / 1e6;
}

struct TurboJpegHandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

void BM_TurboJpegDecodeEncode(benchmark::State& state) {
    const auto& photo = cameraPhoto();
    std::unique_ptr<void, TurboJpegHandleDeleter> decompressor(tjInitDecompress());
    std::unique_ptr<void, TurboJpegHandleDeleter> compressor(tjInitCompress());
    const int pitch = kPhotoWidth * 3;
    std::size_t outputBytes = 0;
    for (auto _ : state) {
        auto pixels =
            std::make_unique_for_overwrite<unsigned char[]>(std::size_t(pitch) * kPhotoHeight);
        if (tjDecompress2(decompressor.get(), photo.data(), photo.size(), pixels.get(), kPhotoWidth,
                          pitch, kPhotoHeight, TJPF_RGB, 0) != 0) {
            state.SkipWithError("the photo did not decode");
            return;
        }
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        // Same chroma as our encoder uses at quality 1.0, so both encode the same amount.
        if (tjCompress2(compressor.get(), pixels.get(), kPhotoWidth, pitch, kPhotoHeight, TJPF_RGB,
                        &jpeg, &size, TJSAMP_444, 100, 0) != 0) {
            tjFree(jpeg);
            state.SkipWithError("the photo did not encode");
            return;
        }
        outputBytes = size;
        benchmark::DoNotOptimize(jpeg);
        tjFree(jpeg);
    }
    state.counters["out_MB"] = outputBytes / 1e6;
}

// A few seconds each: one iteration is a fifth of a second, and the ratio needs a steady mean.
BENCHMARK(BM_OursDecodeCenterSquareEncode)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_TurboJpegDecodeEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Keeps each benchmark's real time per iteration for the ratio printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    RecordingReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median, reported after the repetitions, wins.
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                realTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> realTimes;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("photo: %d x %d JPEG, %.2f MB\n", kPhotoWidth, kPhotoHeight,
                cameraPhoto().size() / 1e6);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto ours = reporter.realTimes.find("BM_OursDecodeCenterSquareEncode");
    const auto turbo = reporter.realTimes.find("BM_TurboJpegDecodeEncode");
    if (ours != reporter.realTimes.end() && turbo != reporter.realTimes.end() && turbo->second > 0)
        std::printf("ratio ours/turbojpeg: %.3f (%.1f ms / %.1f ms)\n",
                    ours->second / turbo->second, ours->second, turbo->second);
    return 0;
}
