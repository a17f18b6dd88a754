// The camera on its still-image source (1280 × 720 JPEG): from starting the session to the
// first frame on the main thread, and one photo from request to the delegate's call (the hop
// to the camera queue, the copy of the frame and its JPEG).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/core/DispatchQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/gst/GStreamerVideoBackend.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureDeviceManager.h"
#include "platform/media/CapturePhotoOutput.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/Image.h"

namespace {

using namespace platform;

// The limit handed to every runUntil wait below; a frame or photo that has not arrived by then
// ends the benchmark with an error.
constexpr double kWait = 10;

// Made on first use, removed when the benchmarks end.
std::filesystem::path stillImage() {
    // A function-local static, so the picture is drawn and written only on the first call and
    // every later caller, including main at the end, gets the same path; if no benchmark ran,
    // main's call makes the file just before removing it.
    static const std::filesystem::path file = [] {
        // The process id in the name keeps two runs at the same time from writing the same file.
        auto path = std::filesystem::temp_directory_path() /
                    ("bw-bench-camera-" + std::to_string(getpid()) + ".jpg");
        Image image = Image::make(1280, 720, Image::PixelFormat::rgb).value();
        auto pixels = image.mutablePixels();
        // Each byte takes i % 251, a ramp repeating every 251 bytes; a row is 1280 × 3 = 3840
        // bytes and 3840 % 251 = 75, so the second row starts at 75 and the pattern shifts from
        // row to row.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i % 251);
        auto jpeg = image.jpegData(0.9);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg->data()),
                   static_cast<std::streamsize>(jpeg->size()));
        return path;
    }();
    return file;
}

// A capture session with one photo output, both made at construction; setUp must succeed before
// either is used.
struct Camera {
    std::shared_ptr<CaptureSession> session = std::make_shared<CaptureSession>();
    std::shared_ptr<CapturePhotoOutput> output = CapturePhotoOutput::make();

    // Returns false if the device input cannot be made or the session refuses it; because of the
    // short-circuiting &&, the output is added only after the input was accepted.
    bool setUp() {
        CameraConfiguration configuration;
        configuration.camera = {VideoSourceKind::stillImage, stillImage().string()};
        auto manager = CaptureDeviceManager::make(configuration, GStreamerVideoBackend::make());
        auto input = CaptureDeviceInput::make(
            manager->defaultDevice(CaptureDeviceType::builtInWideAngleCamera, MediaType::video,
                                   CaptureDevicePosition::front));
        return input && session->addInput(input.value()) && session->addOutput(output);
    }
};

// Counts every delegate call in calls and, in photos, only those that carried file data;
// BM_StillImageCapture compares the two at its end.
class CountingDelegate : public CapturePhotoCaptureDelegate {
public:
    void didFinishProcessingPhoto(CapturePhotoOutput&, const CapturePhoto& photo,
                                  const std::optional<Error>&) override {
        if (photo.fileDataRepresentation()) ++photos;
        ++calls;
        // An empty task on the main queue; its only effect is to give the main run loop work, so a
        // runUntil waiting on calls wakes and checks again.
        DispatchQueue::main().async([] {});
    }
    std::atomic<int> calls{0};
    std::atomic<int> photos{0};
};

// Times startRunning up to the frame consumer's first call; stopping the session falls outside the
// timed part.
void BM_StillImageStartToFirstFrame(benchmark::State& state) {
    Camera camera;
    if (!camera.setUp()) return state.SkipWithError("no camera");
    bool hasFrame = false;
    // The consumer is set once; the flag it raises is cleared at the start of each iteration.
    camera.session->setFrameConsumer([&](const auto&) { hasFrame = true; });
    for (auto _ : state) {
        hasFrame = false;
        camera.session->startRunning();
        if (!RunLoop::main().runUntil([&] { return hasFrame; }, kWait))
            return state.SkipWithError("no frame");
        state.PauseTiming();
        camera.session->stopRunning();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StillImageStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// One photo per iteration, timed from capturePhoto to the delegate's call, with the session
// already running.
void BM_StillImageCapture(benchmark::State& state) {
    Camera camera;
    if (!camera.setUp()) return state.SkipWithError("no camera");
    auto delegate = std::make_shared<CountingDelegate>();
    camera.session->startRunning();
    // This capture waits for the first frame, so it is made before the loop and its time is not
    // counted.
    camera.output->capturePhoto({}, delegate);  // the first waits for the first frame
    if (!RunLoop::main().runUntil([&] { return delegate->calls.load() == 1; }, kWait))
        return state.SkipWithError("no photo");
    // The number of captures asked for so far; each iteration waits until the call count reaches
    // it, so only one capture is in flight at a time.
    int expected = 1;
    for (auto _ : state) {
        camera.output->capturePhoto({}, delegate);
        ++expected;
        if (!RunLoop::main().runUntil([&] { return delegate->calls.load() == expected; }, kWait))
            return state.SkipWithError("no photo");
    }
    // Every capture reached the delegate, but at least one of them carried no file data.
    if (delegate->photos.load() != expected) state.SkipWithError("a capture gave no photo");
}
BENCHMARK(BM_StillImageCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// A main of its own instead of BENCHMARK_MAIN, so that the still image is removed once every
// benchmark has run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The error_code overload reports a failure in ignored instead of throwing.
    std::filesystem::remove(stillImage(), ignored);
    return 0;
}
