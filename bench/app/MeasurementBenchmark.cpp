// A whole test through the screens in virtual time, as the measurement screen's
// tests run it: from following "brw.app://check" on the home page to the result
// page's data, with the tester's tones from memory and the camera on a still
// image. Per test: the process's CPU time, the allocations (counted by the
// replaced operator new below), and the virtual time from the end of the tester's
// last tone at the audio input to the result page's setJson.
//
// Goal for that time: no more than the decoder's ring-down, plus the 0.9 s of
// silence after which a key counts, plus one 0.25 s poll of the tester, plus 50 ms
// for the hops and the push of the result screen.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#include "MeasureTestSupport.h"
#include "bench/support/MarkedSource.h"

namespace {

std::atomic<std::uint64_t> allocationCount{0};

void* allocate(std::size_t size, std::size_t alignment) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    void* block =
        alignment <= alignof(std::max_align_t)
            ? std::malloc(size)
            : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace

// The array and nothrow forms of libstdc++ call these.
void* operator new(std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

namespace {

using namespace breathward;
using namespace breathward::test;

class WholeTest final : public MeasureTest {
public:
    void begin() {
        SetUp();
        launchHome();
    }
    void end() { TearDown(); }

    // The whole test; the time from the last tone's end to the result's data, or
    // an empty text when a step failed (then the error).
    std::string run(double& latency) {
        openMeasurement();
        if (!camera) return "the measurement screen did not open";
        if (!waitForLivePicture()) return "no live picture";
        hear("ABC");
        runFor(CameraViewController::kPhotoDelay);
        if (!waitForPhoto()) return "no photo";
        if (!tester->isExhausted()) return "the ready tones were still playing";

        tools::ToneSynth synth;
        auto samples = synth.render("A0A1A5B");
        marked_->markAfter(samples.size() - synth.samplesFor(synth.options().gapMs));
        tester->append(samples);
        const bool shown = platform::RunLoop::main().runUntil(
            [&] {
                auto result = topScreen<ResultViewController>();
                return result && page(*result->webView).lastArgument("setJson").has_value();
            },
            20);
        if (!shown || marked_->markedAt < 0) return "no result page";
        latency = platform::RunLoop::main().now() - marked_->markedAt;
        return "";
    }

    void TestBody() override {}

protected:
    std::shared_ptr<platform::AudioInputBackend> audioInput() const override {
        return std::make_shared<platform::ClockedAudioBackend>(marked_);
    }

private:
    std::shared_ptr<bwbench::MarkedSource> marked_ =
        std::make_shared<bwbench::MarkedSource>(tester);
};

void BM_WholeTestThroughTheScreens(benchmark::State& state) {
    std::uint64_t allocations = 0;
    double latency = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WholeTest test;
        test.begin();
        state.ResumeTiming();
        const auto before = allocationCount.load(std::memory_order_relaxed);
        double one = 0;
        const auto problem = test.run(one);
        allocations += allocationCount.load(std::memory_order_relaxed) - before;
        latency += one;
        state.PauseTiming();
        test.end();
        state.ResumeTiming();
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            break;
        }
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["last_tone_to_result_s"] =
        benchmark::Counter(latency, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WholeTestThroughTheScreens)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
