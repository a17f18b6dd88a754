#pragma once
// A whole test on the measurement screen, started from the home page as a
// person starts it: the tester's real tones through the audio input in virtual
// time, the camera on a still image, and a callback queue whose hops a test
// may hold and release in the order it wants, as the concurrent global queue
// may deliver them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScreenTestSupport.h"
#include "Sensing/DTMFDecoder.h"
#include "breathward/CameraViewController.h"
#include "breathward/ConnectDeviceView.h"
#include "breathward/ResultViewController.h"
#include "platform/audio/ClockedAudioInput.h"
#include "platform/audio/MemoryAudioSource.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/media/Image.h"
#include "tests/support/DecoderState.h"
#include "tools/ToneSynth.h"

namespace breathward::test {

// Passes each block on to the main queue at once, or, while holding, keeps the
// blocks until the test releases them, in any order.
class HoldingQueue final : public platform::DispatchQueue {
public:
    void async(std::function<void()> block) override {
        if (!holding) {
            block();
            return;
        }
        held_.push_back(std::move(block));
    }
    void asyncAfter(double, std::function<void()> block) override { async(std::move(block)); }

    bool holding = false;
    std::size_t heldCount() const { return held_.size(); }
    // Passes the held block at the index on (0: the oldest).
    void release(std::size_t index) {
        ASSERT_LT(index, held_.size());
        auto block = std::move(held_[index]);
        held_.erase(held_.begin() + static_cast<long>(index));
        block();
    }
    void releaseAll() {
        while (!held_.empty()) release(0);
    }

private:
    std::deque<std::function<void()>> held_;
};

inline constexpr const char* kProfile = R"({"shain_id":"E123","last_name":"Yamada"})";

class MeasureTest : public ScreenTest {
protected:
    void SetUp() override {
        bwtest::resetDecoderState();
        ScreenTest::SetUp();
        writeCameraImage(kCameraWidth, kCameraHeight);
    }

    std::shared_ptr<platform::AudioInputBackend> audioInput() const override {
        return std::make_shared<platform::ClockedAudioBackend>(tester);
    }
    std::string settingsText() const override {
        return "camera_source = still-image:" + cameraImage().string() + "\n";
    }
    std::filesystem::path cameraImage() const { return root / "camera.jpg"; }
    // A picture of two halves, left red and right blue (mirrored: left blue and right red),
    // as the camera's still image.
    void writeCameraImage(int width, int height, bool isMirrored = false) {
        auto made = platform::Image::make(width, height, platform::Image::PixelFormat::rgb);
        ASSERT_TRUE(made);
        auto& image = *made;
        auto pixels = image.mutablePixels();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                auto* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
                const bool left = (x < width / 2) != isMirrored;
                p[0] = left ? 220 : 30;
                p[1] = 40;
                p[2] = left ? 30 : 210;
            }
        }
        auto jpeg = image.jpegData(1.0);
        ASSERT_TRUE(jpeg);
        writeFile(cameraImage(), std::string(jpeg->begin(), jpeg->end()));
    }

    // From the home page to the measurement screen, which then waits for the tester.
    void startTest(const std::string& profile = kProfile) {
        launchHome(profile);
        openMeasurement();
    }
    // The two halves of startTest: the application on its home page, then the link.
    void launchHome(const std::string& profile = kProfile) {
        storeProfile(profile);
        writeProfilePhoto();
        launch();
    }
    void openMeasurement() {
        // The same scene, with the test's callback queue.
        app->interfaceRegistry().registerScene("Main", "Camera", [queue = queue] {
            auto screen = makeCameraScene();
            screen->setCallbackQueue(queue);
            return screen;
        });
        auto home = homeScreen();
        ASSERT_NE(home, nullptr);
        page(*home->webView)
            .setAnswer("getJson", platform::ui::ScriptValue{std::string(
                                      R"({"flight_number":"JL1","airport":"HND","date":"d"})")});
        followLink(*home->webView, "brw.app://check");
        camera = topScreen<CameraViewController>();
        ASSERT_NE(camera, nullptr);
        runFor(0);
    }

    // The tester sounds the keys (100 ms tones, 100 ms gaps), and the loop runs until the
    // tester has reported the last of them.
    void hear(const std::string& keys) {
        tools::ToneSynth synth;
        auto samples = synth.render(keys);
        tester->append(samples);
        runFor(static_cast<double>(samples.size()) / 8000 + kReportDelay);
    }

    // Waits in real time, without moving the virtual clock on, for work of other threads
    // (the camera's) that the main loop then runs.
    static bool waitForCamera(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            platform::RunLoop::main().runUntil(done, 0.0005);
        }
        return true;
    }
    bool waitForLivePicture() {
        return waitForCamera([&] { return camera->cameraPreviewLayer->currentFrame() != nullptr; });
    }
    bool waitForPhoto() {
        return waitForCamera([&] { return !delegate->testPhoto()->isWriting(); });
    }

    // Appends the tones and runs the loop in small steps until the console has the line;
    // answers the loop's time then (negative when it never came).
    double hearUntil(const std::string& keys, const std::string& line) {
        tools::ToneSynth synth;
        auto samples = synth.render(keys);
        tester->append(samples);
        const double end = static_cast<double>(samples.size()) / 8000 + kReportDelay;
        for (double ran = 0; ran < end; ran += kStep) {
            if (hasLine(line)) return platform::RunLoop::main().now();
            runFor(kStep);
        }
        return hasLine(line) ? platform::RunLoop::main().now() : -1;
    }

    std::shared_ptr<ConnectDeviceView> popView() const { return camera->popView; }
    std::string testPhotoPath() const { return delegate->testPhotoPath(); }
    std::size_t countLines(const std::string& line) const {
        auto lines = consoleLines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    bool hasLine(const std::string& line) const { return countLines(line) > 0; }

    static constexpr int kCameraWidth = 64;
    static constexpr int kCameraHeight = 48;
    // The decoder counts the last key once 0.9 s of silence follow it, and the tester
    // polls every 0.25 s.
    static constexpr double kReportDelay = 1.3;
    static constexpr double kStep = 0.005;

    std::shared_ptr<platform::MemoryAudioSource> tester =
        std::make_shared<platform::MemoryAudioSource>(std::vector<int16_t>{});
    std::shared_ptr<HoldingQueue> queue = std::make_shared<HoldingQueue>();
    std::shared_ptr<CameraViewController> camera;
};

}  // namespace breathward::test
