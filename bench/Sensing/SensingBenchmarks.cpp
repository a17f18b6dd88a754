// Cost of the tone decoder per second of audio for each power method and each
// filter bank variant, the whole measurement path on a 10-second recording, and
// spandsp's DTMF receiver on the same audio. Closes with the ratio of our cost
// per sample to spandsp's.

#include <benchmark/benchmark.h>
#include <spandsp.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Sensing/DTMFDecoder.h"
#include "Sensing/DTMFFilterBank.h"
#include "Sensing/DeviceController.h"
#include "platform/audio/MemoryAudioSource.h"
#include "platform/context/Context.h"
#include "platform/core/RunLoop.h"
#include "tools/ToneSynth.h"

namespace {

// This is the chunk length in samples fed to our decoder and to spandsp alike, so both see
// identical chunks.
constexpr size_t kBuffer = sensing::kSamplesPerCaptureBuffer;

// A 10-second measurement: preparation, the breath, the reading 0.15, with noise.
const std::vector<int16_t>& measurementRecording() {
    // The recording is built once on first use and shared by every benchmark, outside the timed
    // loops. Its ten keys form a complete measurement, one every 150 + 850 = 1000 ms.
    static const std::vector<int16_t> recording = [] {
        tools::ToneOptions options;
        options.snrDb = 25;
        options.seed = 3;
        options.toneMs = 150;
        options.gapMs = 850;
        options.trailingMs = 1000;
        return tools::ToneSynth(options).render("ABCA0A1A5B");
    }();
    return recording;
}

// Rounds down to a multiple of kBuffer, dropping a tail shorter than one chunk.
size_t wholeBuffers() { return measurementRecording().size() / kBuffer * kBuffer; }

// Samples per second, and CPU time per second of audio, for a run over the recording.
void setAudioCounters(benchmark::State& state, size_t samples) {
    // Items are samples, so the reported rate is samples per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["audio_s"] = static_cast<double>(samples) / 8000;
    // kIsIterationInvariantRate multiplies the audio seconds by the iteration count and divides by
    // CPU time, and kInvert flips that. A value of 0.002 means 2 ms of work per audio second.
    state.counters["cpu_per_audio_s"] = benchmark::Counter(
        static_cast<double>(samples) / 8000,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void decoderBenchmark(benchmark::State& state, long long method, sensing::DTMFFilterKernel kernel) {
    // This selects the kernel globally; false means this CPU cannot run it.
    if (!sensing::useDTMFFilterKernel(kernel)) {
        state.SkipWithError("this CPU lacks the instruction set");
        return;
    }
    sensing::DTMFDecoder decoder;
    decoder.setPowerMethod(method);
    const auto& recording = measurementRecording();
    const size_t samples = wholeBuffers();
    int16_t buffer[kBuffer];
    for (auto _ : state) {
        for (size_t at = 0; at < samples; at += kBuffer) {
            // The copy is part of the timed work; the decoder only ever sees this local array.
            std::memcpy(buffer, recording.data() + at, sizeof buffer);
            decoder.decodeBuffer(buffer, kBuffer);
        }
        // Emptying the detect buffer stops it growing with every pass.
        decoder.resetBuffer();
    }
    benchmark::DoNotOptimize(decoder.getDetectBuffer());
    setAudioCounters(state, samples);
    // Puts back the last available kernel, so the global choice does not stay on the one under
    // test.
    sensing::useDTMFFilterKernel(sensing::availableDTMFFilterKernels().back());
}

void spandspBenchmark(benchmark::State& state) {
    std::string keys;
    // The callback appends each batch of digits to keys through the user pointer. keys is never
    // cleared, so it collects every iteration's digits.
    dtmf_rx_state_t* receiver = dtmf_rx_init(
        nullptr,
        [](void* user, const char* digits, int count) {
            static_cast<std::string*>(user)->append(digits, static_cast<size_t>(count));
        },
        &keys);
    const auto& recording = measurementRecording();
    const size_t samples = wholeBuffers();
    for (auto _ : state) {
        for (size_t at = 0; at < samples; at += kBuffer) {
            dtmf_rx(receiver, recording.data() + at, static_cast<int>(kBuffer));
        }
    }
    benchmark::DoNotOptimize(keys.data());
    setAudioCounters(state, samples);
    dtmf_rx_free(receiver);
}

// Initialize, start, the whole recording through the audio input and the
// tester's poll timer in virtual time, stop and dispose.
void wholePathBenchmark(benchmark::State& state) {
    auto& loop = platform::RunLoop::main();
    // With the virtual clock, runFor advances the timers without waiting in real time.
    loop.useVirtualClock();
    const auto& recording = measurementRecording();
    std::string reading;
    for (auto _ : state) {
        // A fresh source each iteration restarts the audio from the first sample.
        auto source = std::make_shared<platform::MemoryAudioSource>(recording, 8000);
        platform::Context::current().setAudioInput(
            std::make_shared<platform::ClockedAudioBackend>(source));
        reading.clear();
        sensing::DeviceController::initializeDevice("VessorQB2000", "", {}, {}, std::nullopt);
        sensing::DeviceController::startSensing(
            "VessorQB2000", "", [&](sensing::DeviceReturnCode code, const std::string& text) {
                if (code == sensing::DeviceReturnCode::data) reading = text;
            });
        // One second past the audio leaves time for the poll timer to handle the final B.
        loop.runFor(static_cast<double>(recording.size()) / 8000 + 1);
        sensing::DeviceController::stopSensing("VessorQB2000", "", {});
        sensing::DeviceController::disposeDevice("VessorQB2000", "", {});
    }
    // Only the last iteration's reading is checked.
    if (reading.find("\"value\" : \"0.15\"") == std::string::npos) {
        state.SkipWithError("the recording did not decode to 0.15");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * recording.size()));
    state.counters["samples"] = static_cast<double>(recording.size());
    state.counters["audio_s"] = static_cast<double>(recording.size()) / 8000;
}

// Keeps each benchmark's CPU time per sample for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Single runs, or the median when runs are repeated.
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Errored runs and every aggregate but the median are skipped.
            if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred) continue;
            auto samples = run.counters.find("samples");
            if (samples == run.counters.end() || samples->second.value <= 0) continue;
            // CPU time is per iteration in the run's unit, and the multiplier turns it into
            // seconds. For example, 2 ms for 80,000 samples gives 2e-3 * 1e9 / 80,000 = 25 ns per
            // sample.
            double seconds =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            nsPerSample_[run.run_name.str()] = seconds * 1e9 / samples->second.value;
        }
    }

    void printRatios() const {
        // Without a spandsp run, for instance when a filter excludes it, no ratios print.
        auto spandsp = nsPerSample_.find("spandsp_dtmf_rx");
        if (spandsp == nsPerSample_.end()) return;
        std::printf("\nns per sample, and ratio ours/spandsp (spandsp %.3f ns per sample):\n",
                    spandsp->second);
        // Names print in map order, and the whole-path run is listed too because it sets samples.
        for (const auto& [name, ns] : nsPerSample_) {
            if (name == spandsp->first) continue;
            std::printf("  %-32s %8.3f ns  ratio %.3f\n", name.c_str(), ns, ns / spandsp->second);
        }
    }

private:
    std::map<std::string, double> nsPerSample_;
};

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/bench-sensing-XXXXXX";
    std::filesystem::path directory = mkdtemp(pattern);
    platform::Context context(platform::Context::Configuration{directory, {}});

    const auto best = sensing::currentDTMFFilterKernel();
    // Every power method runs on the best kernel, and the other kernels run only with method 0.
    for (long long method : {0, 1, 2}) {
        benchmark::RegisterBenchmark(("decoder/method" + std::to_string(method)).c_str(),
                                     decoderBenchmark, method, best);
    }
    for (auto kernel : sensing::availableDTMFFilterKernels()) {
        if (kernel == best) continue;
        benchmark::RegisterBenchmark(
            (std::string("decoder/method0/") + sensing::dtmfFilterKernelName(kernel)).c_str(),
            decoderBenchmark, 0LL, kernel);
    }
    benchmark::RegisterBenchmark("spandsp_dtmf_rx", spandspBenchmark);
    benchmark::RegisterBenchmark("whole_path_10s_measurement", wholePathBenchmark)
        ->Unit(benchmark::kMillisecond);

    std::printf("filter bank: %s\n", sensing::dtmfFilterKernelName(best));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    return 0;
}
