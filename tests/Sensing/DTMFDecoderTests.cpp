/*
 * Tests the DTMF decoder at three depths: buffer codes from preset band powers through
 * lookupDTMFCode, buffer-by-buffer decoding and debouncing through decodeBuffer, and whole
 * recordings delivered by an audio input queue while the run loop runs. The decoder keeps its band
 * powers, resonator history, codes and LEDs in the state returned by dtmfSignalState(), which
 * outlives any one decoder, so cases reset it and build a new decoder before running. Backends and
 * queues defined here act as a microphone that is missing, busy, unplugged, at another rate or
 * silent. Settings are checked as read from, normalised and written back to the user defaults
 * store.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>

#include "Sensing/DTMFDecoder.h"
#include "platform/core/Console.h"
#include "platform/core/RunLoop.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/Sensing/SensingTestSupport.h"
#include "tests/support/FileReplacements.h"
#include "tools/ToneSynth.h"

namespace sensingtest {
namespace {

using namespace sensing;

constexpr size_t kBuffer = kSamplesPerCaptureBuffer;

// Every test gets a new decoder after SensingTest's setup, and it is destroyed before
// SensingTest's teardown, so it never outlives the context it was made in.
class DTMFDecoderTest : public SensingTest {
protected:
    void SetUp() override {
        SensingTest::SetUp();
        decoder_ = std::make_unique<DTMFDecoder>();
    }
    void TearDown() override {
        decoder_.reset();
        SensingTest::TearDown();
    }

    // Feeds runs of buffers ("A3" is three buffers of the key A, "S40" forty of
    // silence), each run from zero resonator history so that every buffer
    // decodes as its run says. Answers the code of every buffer.
    std::string feedRuns(const std::vector<std::pair<char, int>>& runs) {
        std::string codes;
        for (auto [key, count] : runs) {
            // Zeroing both resonator histories stops the previous run's tone ringing into this
            // run's first buffer, which could otherwise decode as the old key or as a space.
            auto& state = dtmfSignalState();
            std::memset(state.filterBuf0, 0, sizeof state.filterBuf0);
            std::memset(state.filterBuf1, 0, sizeof state.filterBuf1);
            tools::ToneSynth synth;
            std::vector<int16_t> samples;
            if (key == ' ') {
                synth.appendSilence(samples, kBuffer * count);
            } else {
                synth.appendKey(samples, key, kBuffer * count);
            }
            for (int i = 0; i < count; ++i) {
                decoder_->decodeBuffer(samples.data() + i * kBuffer, kBuffer);
                // holdingBuffer[1] holds the code of the buffer just decoded, one character per
                // buffer.
                codes += state.holdingBuffer[1];
            }
        }
        return codes;
    }

    // Builds the per-buffer codes feedRuns should yield: each run's key repeated count times, e.g.
    // {{' ', 2}, {'A', 1}} gives "  A".
    static std::string expectedCodes(const std::vector<std::pair<char, int>>& runs) {
        std::string codes;
        for (auto [key, count] : runs) codes.append(count, key);
        return codes;
    }

    // Decodes the recording through the audio input, as the microphone would deliver it.
    std::string recordAndDecode(std::vector<int16_t> samples, double seconds) {
        useRecording(std::move(samples));
        decoder_->startRecording();
        EXPECT_TRUE(decoder_->isRecording());
        // Running the loop lets the queue's callbacks deliver and decode the recording; the keys
        // are read only after the stop.
        runFor(seconds);
        decoder_->stopRecording();
        return decoder_->getDetectBuffer();
    }

    // Copies from band 0 upward; bands past the end of the list keep the values they had.
    static void setPowers(std::initializer_list<double> powers) {
        std::copy(powers.begin(), powers.end(), dtmfSignalState().powers);
    }

    std::unique_ptr<DTMFDecoder> decoder_;
};

TEST_F(DTMFDecoderTest, EveryKeyOfTheKeypadWithEachPowerMethod) {
    // Each method gets reset state and a new decoder so no resonator history carries over, and a
    // different noise seed.
    for (long long method : {0, 1, 2}) {
        resetSignalState();
        decoder_ = std::make_unique<DTMFDecoder>();
        decoder_->setPowerMethod(method);
        tools::ToneOptions options;
        options.snrDb = 30;
        options.seed = 7 + method;
        options.leadingMs = 200;
        tools::ToneSynth synth(options);
        // Five seconds covers the 200 ms lead-in and all sixteen keys of the keypad in row order.
        EXPECT_EQ(recordAndDecode(synth.render("123A456B789C*0#D"), 5.0), "123A456B789C*0#D")
            << "method " << method;
    }
}

TEST_F(DTMFDecoderTest, KeysSurviveLevelTwistOffsetNoiseAndShortTones) {
    struct Case {
        double levelDbfs, twistDb, offsetPercent, snrDb, toneMs;
        const char* keys;
    };
    const Case cases[] = {
        {-40, 0, 0, 30, 100, "1590*#AD"},
        {-15, 6, 0, 30, 100, "1590*#AD"},
        {-10, -6, 0, 30, 100, "1590*#AD"},
        {-10, 0, 1.0, 30, 100, "1590*#AD"},
        {-10, 0, -1.0, 30, 100, "1590*#AD"},
        {-10, 0, 0, 6, 100, "1590*#AD"},
        {-10, 0, 0, 30, 60, "1590*#AD"},
        // The resonators are a hundredth of their frequency wide: far off tune is no key.
        {-10, 0, 2.5, 30, 100, ""},
    };
    for (const auto& c : cases) {
        resetSignalState();
        decoder_ = std::make_unique<DTMFDecoder>();
        tools::ToneOptions options;
        options.levelDbfs = c.levelDbfs;
        options.twistDb = c.twistDb;
        options.frequencyOffsetPercent = c.offsetPercent;
        options.snrDb = c.snrDb;
        // Tone and gap get the same length, so the 60 ms case also has 60 ms gaps.
        options.toneMs = options.gapMs = c.toneMs;
        options.leadingMs = 200;
        tools::ToneSynth synth(options);
        EXPECT_EQ(recordAndDecode(synth.render("1590*#AD"), 3.0), c.keys)
            << "level " << c.levelDbfs << " twist " << c.twistDb << " offset " << c.offsetPercent
            << " snr " << c.snrDb << " tone " << c.toneMs;
    }
}

TEST_F(DTMFDecoderTest, SilentBufferGivesASpaceByTheTieRule) {
    std::vector<int16_t> silence(kBuffer, 0);
    decoder_->decodeBuffer(silence.data(), silence.size());
    // With all eight powers equal at zero, later bands win ties, so bands 7 and 6 come out best
    // and second; two columns are no key, hence a space and LED bits 7 and 6.
    for (double power : dtmfSignalState().powers) EXPECT_EQ(power, 0.0);
    EXPECT_EQ(dtmfSignalState().holdingBuffer[1], ' ');
    EXPECT_EQ(decoder_->getLedBin(), (1 << 7) | (1 << 6));
}

TEST_F(DTMFDecoderTest, LookupPicksTheTwoStrongestBandsWithTheLastWinningTies) {
    struct Case {
        std::vector<double> powers;
        char code;
        int leds;
    };
    // Worked: powers at bands 3 (941 Hz) and 6 (1477 Hz) give row 3, column 2, index 3 × 4 + 2 =
    // 14 of "123A456B789C*0#D", which is '#', with LED bits 3 and 6 set (0x48).
    const Case cases[] = {
        {{1, 0, 0, 0, 0.9, 0, 0, 0}, '1', 0x11},
        {{0, 0, 0, 0.8, 0, 0, 1, 0}, '#', 0x48},
        {{0, 0, 1, 0, 0, 0, 0, 1}, 'C', 0x84},  // best ties: the later band wins
        {{0, 0, 1, 0, 0, 1, 0, 0}, '8', 0x24},
        // Second ties: the later band wins, and the tied one fails the noise test.
        {{0.5, 0, 0, 0.5, 1, 0, 0, 0}, ' ', 0x18},
        {{1, 0.9, 0, 0, 0, 0, 0, 0}, ' ', 0x03},  // two rows
        {{0, 0, 0, 0, 0, 0, 0.9, 1}, ' ', 0xC0},  // two columns
    };
    for (const auto& c : cases) {
        std::copy(c.powers.begin(), c.powers.end(), dtmfSignalState().powers);
        EXPECT_EQ(lookupDTMFCode(), c.code);
        EXPECT_EQ(dtmfSignalState().leds, c.leds);
    }
}

TEST_F(DTMFDecoderTest, ABandOfNoPowerIsNoTone) {
    constexpr double kStep = 1.0 / 32768;
    struct Case {
        std::vector<double> powers;
        char code;
    };
    // Cases show a key needs a second band with power above zero, however small: a denormal at
    // band 4 still completes '1', while a lone band leaves every other at zero.
    const Case cases[] = {
        {{1e-300, 0, 0, 0, 0, 0, 0, 0}, ' '},  // the last band left ringing in silence
        {{4.9e-324, 0, 0, 0, 0, 0, 0, 0}, ' '}, {{1, 0, 0, 0, 4.9e-324, 0, 0, 0}, '1'},
        {{1, 0, 0, 0, kStep, 0, 0, 0}, '1'},    {{kStep, 0, 0, 0, kStep, 0, 0, 0}, '1'},
    };
    for (const auto& c : cases) {
        std::copy(c.powers.begin(), c.powers.end(), dtmfSignalState().powers);
        EXPECT_EQ(lookupDTMFCode(), c.code) << c.powers[0] << " " << c.powers[4];
    }
}

TEST_F(DTMFDecoderTest, LongDigitalSilenceAfterATonesRingDownGivesNoKey) {
    // The resonators ring down for tens of seconds of exact zeros, into denormals and
    // then zero, the 697 Hz band last.
    for (long long method : {0, 1, 2}) {
        resetSignalState();
        decoder_ = std::make_unique<DTMFDecoder>();
        decoder_->setPowerMethod(method);
        tools::ToneOptions options;
        options.leadingMs = 200;
        options.trailingMs = 60000;
        tools::ToneSynth synth(options);
        // 61 s covers the 200 ms lead-in, the tone and the full 60 s of trailing zeros; only the
        // one key may come out.
        EXPECT_EQ(recordAndDecode(synth.render("1"), 61.0), "1") << "method " << method;
    }
}

TEST_F(DTMFDecoderTest, AThirdBandAboveTheNoiseShareOfTheSecondGivesASpace) {
    struct Case {
        float noiseLevel;
        double third;
        char code;
    };
    // Factor 4 at the default level 0.5, factor 2 at 0.9: the third band may reach
    // the second's power divided by the factor.
    const Case cases[] = {
        {0.5f, 0.2, '5'},   {0.5f, 0.2 + 1e-12, ' '}, {0.9f, 0.399, '5'},
        {0.9f, 0.401, ' '}, {1.0f, 0.53, '5'},        {1.0f, 0.54, ' '},
    };
    for (const auto& c : cases) {
        // setNoiseLevel also updates the factor lookupDTMFCode uses, so no new decoder is needed
        // per case.
        decoder_->setNoiseLevel(c.noiseLevel);
        setPowers({0, 1, 0, 0, 0, 0.8, c.third, 0});
        EXPECT_EQ(lookupDTMFCode(), c.code) << c.noiseLevel << " " << c.third;
    }
}

TEST_F(DTMFDecoderTest, TwoRowTonesGiveASpace) {
    tools::ToneSynth synth;
    std::vector<int16_t> samples;
    // 697 Hz and 770 Hz are both row frequencies, so the two strongest bands are rows and never a
    // key.
    synth.appendTone(samples, 697, 770, kBuffer * 8);
    std::string codes;
    for (size_t i = 0; i < 8; ++i) {
        decoder_->decodeBuffer(samples.data() + i * kBuffer, kBuffer);
        codes += dtmfSignalState().holdingBuffer[1];
    }
    EXPECT_EQ(codes, std::string(8, ' '));
    EXPECT_EQ(decoder_->getLedBin(), 0x03);
}

TEST_F(DTMFDecoderTest, DebounceTurnsBufferCodesIntoKeys) {
    struct Case {
        const char* what;
        std::vector<std::pair<char, int>> runs;
        const char* keys;
    };
    // Together the cases show a key needs two or more consecutive buffers, is written once forty
    // silent buffers follow or once another key's run begins, and that a single silent or foreign
    // buffer inside a tone does not split it.
    const Case cases[] = {
        {"one buffer is never a key", {{' ', 5}, {'A', 1}, {' ', 45}}, ""},
        {"two buffers are enough", {{' ', 5}, {'A', 2}, {' ', 45}}, "A"},
        {"not before the 40th silent buffer", {{' ', 5}, {'A', 3}, {' ', 39}}, ""},
        {"at the 40th silent buffer", {{' ', 5}, {'A', 3}, {' ', 40}}, "A"},
        {"a one-buffer gap joins the tone", {{'A', 5}, {' ', 1}, {'A', 5}, {' ', 45}}, "A"},
        {"a one-buffer glitch joins the tone", {{'A', 5}, {'0', 1}, {'A', 5}, {' ', 45}}, "A"},
        {"two silent buffers part two keys", {{'A', 5}, {' ', 2}, {'A', 5}, {' ', 45}}, "AA"},
        {"the next key's run closes a key", {{'A', 3}, {'B', 3}, {' ', 2}}, "A"},
        {"keys back to back", {{'A', 3}, {'B', 3}, {'A', 3}, {' ', 40}}, "ABA"},
        {"long silence adds nothing", {{' ', 200}}, ""},
    };
    for (const auto& c : cases) {
        resetSignalState();
        decoder_ = std::make_unique<DTMFDecoder>();
        // Checking the per-buffer codes first, and stopping on mismatch, keeps a debounce failure
        // apart from a misdecoded buffer.
        ASSERT_EQ(feedRuns(c.runs), expectedCodes(c.runs)) << c.what;
        EXPECT_STREQ(decoder_->getDetectBuffer(), c.keys) << c.what;
        // The changed flag is set exactly when some key was written.
        EXPECT_EQ(decoder_->getBufferChanged(), *c.keys != '\0') << c.what;
    }
}

TEST_F(DTMFDecoderTest, AKeyAppearsExactlyAtTheFortiethSilentBuffer) {
    feedRuns({{' ', 3}, {'7', 4}});
    // Each pass adds one silent buffer; the key must be absent through the 39th and present at the
    // 40th.
    for (int silent = 1; silent <= 40; ++silent) {
        feedRuns({{' ', 1}});
        EXPECT_STREQ(decoder_->getDetectBuffer(), silent < 40 ? "" : "7") << silent;
    }
}

TEST_F(DTMFDecoderTest, AFullDetectBufferDropsFurtherKeys) {
    char* text = decoder_->recordState().detectBuffer.get();
    // With 8190 characters there is room for one more key and the terminator in the 8192-character
    // buffer.
    std::memset(text, '1', kDetectBufferSize - 2);  // 8190 characters
    feedRuns({{'A', 3}, {'B', 3}, {' ', 2}});
    EXPECT_EQ(std::strlen(text), kDetectBufferSize - 1);
    EXPECT_EQ(text[kDetectBufferSize - 2], 'A');
    EXPECT_TRUE(decoder_->getBufferChanged());

    // Clearing the flag lets the second part show that a dropped key does not count as a change.
    decoder_->setBufferChanged(false);
    feedRuns({{'C', 3}, {' ', 2}});  // closes B at 8191 characters
    EXPECT_EQ(std::strlen(text), kDetectBufferSize - 1);
    EXPECT_EQ(text[kDetectBufferSize - 2], 'A');
    EXPECT_FALSE(decoder_->getBufferChanged());
}

TEST_F(DTMFDecoderTest, SamplesAreNormalisedInPlaceToThePeak) {
    struct Case {
        std::vector<int16_t> in;
        std::vector<int16_t> out;
    };
    // Samples scale so the peak magnitude becomes 32767, truncating toward zero: peak 32768 turns
    // 1000 into 999; peak 100 turns -50 into -16383.5, kept as -16383, and 33 into 10813. All
    // zeros stay zeros.
    const Case cases[] = {
        {{-32768, 1000, -1000, 16384, 0, 32767}, {-32767, 999, -999, 16383, 0, 32766}},
        {{100, -50, 33, -100}, {32767, -16383, 10813, -32767}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto samples = c.in;
        decoder_->decodeBuffer(samples.data(), samples.size());
        EXPECT_EQ(samples, c.out);
    }
}

TEST_F(DTMFDecoderTest, PowerMethodsMeasurePeakRmsAndMeanMagnitude) {
    // A steady full-scale sine at a band's centre passes its resonator at unit
    // gain: peak × √½ and RMS both give √½, the mean magnitude 2/π.
    const double expected[] = {std::sqrt(0.5), std::sqrt(0.5), 2 / std::numbers::pi};
    // State is reset per method, and 80 buffers let the resonator settle before powers[3], the 941
    // Hz band, is checked within 1%.
    for (long long method : {0, 1, 2}) {
        resetSignalState();
        decoder_->setPowerMethod(method);
        tools::ToneSynth synth;
        std::vector<int16_t> samples;
        synth.appendTone(samples, 941, 0, kBuffer * 80);
        for (size_t i = 0; i < 80; ++i)
            decoder_->decodeBuffer(samples.data() + i * kBuffer, kBuffer);
        EXPECT_NEAR(dtmfSignalState().powers[3], expected[method], 0.01 * expected[method])
            << "method " << method;
    }
}

TEST_F(DTMFDecoderTest, AnEmptyBufferLeavesEveryPowerAtZero) {
    setPowers({1, 2, 3, 4, 5, 6, 7, 8});
    int16_t none = 0;
    // A zero-length buffer still resets all eight powers to zero, rather than leaving the values
    // set above.
    decoder_->decodeBuffer(&none, 0);
    for (double power : dtmfSignalState().powers) EXPECT_EQ(power, 0.0);
}

TEST_F(DTMFDecoderTest, StoredSettingsAreNormalisedAndWrittenBack) {
    struct NoiseCase {
        std::optional<double> stored;
        float level;
        double factor;
    };
    // A stored level is kept only within (0, 1]; absent, zero, negative or above one becomes 0.5.
    // The factor follows (1 − level) × 5 + 1.5, e.g. 0.25 gives 5.25.
    const NoiseCase noise[] = {
        {std::nullopt, 0.5f, 4.0}, {0.0, 0.5f, 4.0}, {-0.25, 0.5f, 4.0},  {1.5, 0.5f, 4.0},
        {1.0, 1.0f, 1.5},          {0.9, 0.9f, 2.0}, {0.25, 0.25f, 5.25},
    };
    for (const auto& c : noise) {
        auto& defaults = context().standardUserDefaults();
        defaults.remove("noiseLevel");
        if (c.stored) defaults.setDouble("noiseLevel", *c.stored);
        DTMFDecoder decoder;
        EXPECT_EQ(decoder.getNoiseLevel(), c.level);
        EXPECT_NEAR(dtmfSignalState().noiseToleranceFactor, c.factor, 1e-6);
    }

    struct MethodCase {
        std::optional<long long> stored;
        long long method;
    };
    // An absent method reads as 0, but a stored value outside 0 to 2 becomes 1.
    const MethodCase methods[] = {{std::nullopt, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 1}, {-1, 1}};
    for (const auto& c : methods) {
        auto& defaults = context().standardUserDefaults();
        defaults.remove("powerMethod");
        if (c.stored) defaults.setInteger("powerMethod", *c.stored);
        DTMFDecoder decoder;
        EXPECT_EQ(decoder.getPowerMethod(), c.method);
        EXPECT_EQ(dtmfSignalState().powerMeasurementMethod, c.method);
    }
}

TEST_F(DTMFDecoderTest, SettersNormaliseWhatTheyAreGiven) {
    // NaN falls back to 0.5, like an out-of-range stored level.
    decoder_->setNoiseLevel(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(decoder_->getNoiseLevel(), 0.5f);
    decoder_->setNoiseLevel(0.3f);
    EXPECT_EQ(decoder_->getNoiseLevel(), 0.3f);
    EXPECT_EQ(dtmfSignalState().noiseToleranceFactor, (1.0 - double{0.3f}) * 5 + 1.5);
    // Out-of-range methods set at run time also become 1.
    decoder_->setPowerMethod(std::numeric_limits<long long>::min());
    EXPECT_EQ(decoder_->getPowerMethod(), 1);
    decoder_->setPowerMethod(2);
    EXPECT_EQ(dtmfSignalState().powerMeasurementMethod, 2);
}

TEST_F(DTMFDecoderTest, AFreshInstallStoresTheDefaults) {
    // The fixture's decoder was the first on an empty store.
    auto& defaults = context().standardUserDefaults();
    EXPECT_EQ(decoder_->getPowerMethod(), 0);
    EXPECT_TRUE(defaults.contains("powerMethod"));
    EXPECT_EQ(defaults.floatValue("noiseLevel"), 0.5f);
}

TEST_F(DTMFDecoderTest, CreatingADecoderWritesTheSettingsOnce) {
    auto& defaults = context().standardUserDefaults();
    // Letting the loop run once flushes the fixture decoder's own write before the count of file
    // replacements starts.
    runFor(0);  // the fixture's decoder
    bwtest::FileReplacements writes(defaults.path());
    defaults.setInteger("powerMethod", 7);
    DTMFDecoder decoder;
    // Construction only schedules the write; it happens when the run loop next runs, and once.
    EXPECT_EQ(writes.count(), 0);
    runFor(0);
    EXPECT_EQ(writes.count(), 1);
    std::ifstream in(defaults.path());
    auto written = nlohmann::json::parse(in, nullptr, false);
    // The file holds the normalised method 1, not the stored 7, with the default level.
    EXPECT_EQ(written, (nlohmann::json{{"powerMethod", 1}, {"noiseLevel", 0.5}}));
}

// Like a phone whose microphone cannot be opened.
class NoInputBackend : public platform::AudioInputBackend {
public:
    // Refuses with error 19 and a reason; the console line carries no reason, the system log line
    // does.
    platform::Result<std::unique_ptr<platform::AudioInputQueue>> createQueue(
        const platform::AudioStreamFormat&, platform::AudioInputCallback, void*, platform::RunLoop&,
        const platform::RunLoopMode&) override {
        return platform::Error{19, "microphone 2: no such device"};
    }
};

TEST_F(DTMFDecoderTest, MissingInputIsReportedOnTheConsoleWithItsReasonInTheSystemLog) {
    context().setAudioInput(std::make_shared<NoInputBackend>());
    platform::OutputCapture console;
    platform::OutputCapture log(platform::OutputCapture::Target::SystemLog);
    decoder_->startRecording();
    EXPECT_FALSE(decoder_->isRecording());
    EXPECT_EQ(console.writes(), std::vector<std::string>{"Can't create new input"});
    EXPECT_EQ(log.writes(),
              std::vector<std::string>{"Can't create new input: microphone 2: no such device"});
}

// A microphone that can be unplugged while it captures, or be busy.
class UnpluggableQueue : public platform::ClockedAudioInputQueue {
public:
    using ClockedAudioInputQueue::ClockedAudioInputQueue;
    // A busy queue refuses to start with error 16; otherwise it starts as a clocked queue would.
    platform::Result<void> start() override {
        if (isBusy) return refuseStart(platform::Error{16, "microphone 1: busy"});
        return ClockedAudioInputQueue::start();
    }
    // Stops the queue, then reports the end with error 19, the path a vanished device takes.
    void unplug() {
        stop(true);
        captureEnded(platform::Error{19, "microphone 1: unplugged"});
    }
    bool isBusy = false;
};

class UnpluggableBackend : public platform::AudioInputBackend {
public:
    // The queue reads from an empty source and is remembered in made so the test can unplug it.
    platform::Result<std::unique_ptr<platform::AudioInputQueue>> createQueue(
        const platform::AudioStreamFormat&, platform::AudioInputCallback callback, void* userData,
        platform::RunLoop& loop, const platform::RunLoopMode& mode) override {
        auto queue = std::make_unique<UnpluggableQueue>(
            std::make_shared<platform::MemoryAudioSource>(std::vector<int16_t>{}), callback,
            userData, loop, mode);
        queue->isBusy = isBusy;
        made = queue.get();
        return std::unique_ptr<platform::AudioInputQueue>(std::move(queue));
    }
    UnpluggableQueue* made = nullptr;
    bool isBusy = false;
};

TEST_F(DTMFDecoderTest, CaptureThatEndsByItselfIsWrittenToTheSystemLog) {
    auto backend = std::make_shared<UnpluggableBackend>();
    context().setAudioInput(backend);
    platform::OutputCapture console;
    platform::OutputCapture log(platform::OutputCapture::Target::SystemLog);
    decoder_->startRecording();
    ASSERT_TRUE(decoder_->isRecording());
    // Capture runs briefly before the unplug, and again after so the end can be reported.
    runFor(0.1);
    backend->made->unplug();
    runFor(0.1);
    EXPECT_FALSE(backend->made->isRunning());
    ASSERT_TRUE(backend->made->endReason());
    EXPECT_EQ(backend->made->endReason()->description, "microphone 1: unplugged");
    EXPECT_EQ(log.writes(), std::vector<std::string>{"Audio input ended: microphone 1: unplugged"});
    EXPECT_TRUE(console.writes().empty());
    // Still recording until told to stop, as after any start; stopping is quiet.
    EXPECT_TRUE(decoder_->isRecording());
    decoder_->stopRecording();
    EXPECT_FALSE(decoder_->isRecording());
    // Only the end of capture was logged; stopping adds nothing.
    EXPECT_EQ(log.writes().size(), 1u);
}

TEST_F(DTMFDecoderTest, AnInputThatCannotStartIsWrittenToTheSystemLog) {
    auto backend = std::make_shared<UnpluggableBackend>();
    backend->isBusy = true;
    context().setAudioInput(backend);
    platform::OutputCapture console;
    platform::OutputCapture log(platform::OutputCapture::Target::SystemLog);
    decoder_->startRecording();
    // The decoder counts as recording even though the queue refused to start; only the log tells.
    EXPECT_TRUE(decoder_->isRecording());
    EXPECT_EQ(log.writes(), std::vector<std::string>{"Can't start the input: microphone 1: busy"});
    EXPECT_TRUE(console.writes().empty());
}

TEST_F(DTMFDecoderTest, AnotherSampleRateIsRefused) {
    // One second of silence at 16000 Hz, where the decoder asks for 8000 Hz.
    auto source =
        std::make_shared<platform::MemoryAudioSource>(std::vector<int16_t>(16000, 0), 16000);
    context().setAudioInput(std::make_shared<platform::ClockedAudioBackend>(source));
    platform::OutputCapture console;
    platform::OutputCapture log(platform::OutputCapture::Target::SystemLog);
    decoder_->startRecording();
    EXPECT_FALSE(decoder_->isRecording());
    EXPECT_FALSE(decoder_->recordState().queue);
    // The reported format is the source's 16000 Hz, and no queue is kept.
    EXPECT_EQ(decoder_->audioFormat().sampleRate, 16000);
    EXPECT_EQ(console.writes(), std::vector<std::string>{"Wrong sample rate !"});
    EXPECT_TRUE(log.writes().empty());
}

// A queue that delivers nothing by itself and shows what was enqueued on it.
class ProbeQueue : public platform::AudioInputQueue {
public:
    // Uses the decoder's 8000 Hz, 16-bit mono format and its callback on the main loop in the
    // common modes; start and stop do nothing, so only a direct call delivers a buffer.
    ProbeQueue()
        : AudioInputQueue(platform::AudioStreamFormat::pcm16Mono(8000), &AudioInputCallback,
                          nullptr, platform::RunLoop::main(), platform::kCommonRunLoopModes) {}
    platform::Result<void> start() override { return {}; }
    void stop(bool) override {}
    bool isRunning() const override { return false; }
    using AudioInputQueue::enqueuedCount;
};

TEST_F(DTMFDecoderTest, TheCallbackHandsTheBufferBackOnlyWhileRecording) {
    struct Case {
        bool recording;
        size_t enqueued;
        int64_t packets;
        std::vector<int16_t> samples;  // after the call: decoding normalises them in place
        std::vector<std::string> console;
    };
    const Case cases[] = {
        {false, 0, 0, {100, -100, 50}, {"Not recording, returning"}},
        {true, 1, 3, {32767, -32767, 16383}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recording ? "recording" : "not recording");
        ProbeQueue queue;
        // Six bytes hold the three 16-bit samples copied in below.
        auto* buffer = queue.allocateBuffer(6);
        const int16_t samples[] = {100, -100, 50};
        std::memcpy(buffer->audioData, samples, sizeof samples);
        buffer->audioDataByteSize = sizeof samples;
        auto& state = decoder_->recordState();
        state.recording = c.recording;
        state.currentPacket = 0;
        platform::OutputCapture console;
        // The record state is the user data and 3 the packet count; a recording call decodes in
        // place, adds 3 to currentPacket and hands the buffer back to the queue once.
        AudioInputCallback(&state, &queue, buffer, nullptr, 3, nullptr);
        // Only a decoder that really opened a queue may be left recording.
        state.recording = false;
        EXPECT_EQ(queue.enqueuedCount(), c.enqueued);
        EXPECT_EQ(state.currentPacket, c.packets);
        const auto* data = static_cast<const int16_t*>(buffer->audioData);
        EXPECT_EQ(std::vector<int16_t>(data, data + 3), c.samples);
        EXPECT_EQ(console.writes(), c.console);
    }
}

TEST_F(DTMFDecoderTest, CaptureGoesOnWhileTheLoopRunsAnotherMode) {
    tools::ToneOptions options;
    options.leadingMs = 200;
    tools::ToneSynth synth(options);
    useRecording(synth.render("AB"));
    decoder_->startRecording();
    // The loop runs in "tracking" mode; a queue registered for the common modes keeps delivering
    // there.
    platform::RunLoop::main().runFor(2.0, "tracking");
    EXPECT_STREQ(decoder_->getDetectBuffer(), "AB");
}

TEST_F(DTMFDecoderTest, RecordingCapturesFromTheFormatItAskedFor) {
    useRecording({});
    decoder_->startRecording();
    ASSERT_TRUE(decoder_->isRecording());
    const auto& format = decoder_->audioFormat();
    EXPECT_EQ(format.sampleRate, 8000.0);
    EXPECT_EQ(format.bitsPerChannel, 16u);
    EXPECT_EQ(format.channelsPerFrame, 1u);
    auto* queue = decoder_->recordState().queue.get();
    // Starting again returns at once: the same queue stays in place.
    decoder_->startRecording();  // while recording: nothing changes
    EXPECT_EQ(decoder_->recordState().queue.get(), queue);
    runFor(0.9);
    // 0.9 s at 8000 Hz is 7200 packets, forty buffers of 180.
    EXPECT_EQ(decoder_->recordState().currentPacket, 40 * 180);
}

TEST_F(DTMFDecoderTest, StopClearsTheLedsButKeepsTheResonatorHistory) {
    tools::ToneSynth synth;
    useRecording(synth.render("5"));
    decoder_->startRecording();
    runFor(0.1);
    // Band 1 (770 Hz) is the row tone of '5', so its history is nonzero after 0.1 s.
    double history = dtmfSignalState().filterBuf1[1];
    EXPECT_NE(history, 0.0);
    EXPECT_NE(decoder_->getLedBin(), 0);
    decoder_->stopRecording();
    EXPECT_FALSE(decoder_->isRecording());
    EXPECT_EQ(decoder_->getLedBin(), 0);
    EXPECT_EQ(dtmfSignalState().filterBuf1[1], history);
    auto packets = decoder_->recordState().currentPacket;
    runFor(1);
    // No packets arrive after the stop, so the queue is no longer delivering.
    EXPECT_EQ(decoder_->recordState().currentPacket, packets);
}

TEST_F(DTMFDecoderTest, ResetEmptiesTheBufferOnlyOnceRecordingStarted) {
    feedRuns({{'9', 3}, {' ', 40}});
    ASSERT_STREQ(decoder_->getDetectBuffer(), "9");
    decoder_->setBufferChanged(false);
    decoder_->resetBuffer();
    // Before any recording has started, resetBuffer leaves the text and the changed flag as they
    // were.
    EXPECT_STREQ(decoder_->getDetectBuffer(), "9");
    EXPECT_FALSE(decoder_->getBufferChanged());

    useRecording({});
    decoder_->startRecording();
    decoder_->stopRecording();
    decoder_->resetBuffer();
    EXPECT_STREQ(decoder_->getDetectBuffer(), "");
    EXPECT_TRUE(decoder_->getBufferChanged());
    EXPECT_TRUE(decoder_->running());
}

TEST_F(DTMFDecoderTest, CopyBufferPutsTheKeysOnThePasteboard) {
    feedRuns({{'#', 3}, {'D', 3}, {' ', 40}});
    decoder_->copyBuffer();
    EXPECT_EQ(platform::Pasteboard::general().string(), "#D");
}

TEST_F(DTMFDecoderTest, ADecoderGoneWhileRecordingLeavesNoQueueBehind) {
    tools::ToneSynth synth;
    useRecording(synth.render("123"));
    decoder_->startRecording();
    runFor(0.1);
    decoder_.reset();
    runFor(1);
    // A queue left running would have read the rest of the recording into freed memory.
    EXPECT_FALSE(source_->isExhausted());
}

TEST(DTMFTables, CoefficientsFollowTheResonatorRule) {
    const double frequencies[] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
    for (int band = 0; band < 8; ++band) {
        double f = frequencies[band];
        // Each resonator is f / 100 wide: r = e^(−π·(f/100)/8000), and the three coefficients
        // follow from r and the centre frequency at 8000 Hz.
        double r = std::exp(-std::numbers::pi * (f / 100) / 8000);
        EXPECT_NEAR(filterCoefficients[band][0], (1 - r * r) / 2, 1e-12) << f;
        EXPECT_NEAR(filterCoefficients[band][1],
                    (1 + r * r) * std::cos(2 * std::numbers::pi * f / 8000), 1e-12)
            << f;
        EXPECT_NEAR(filterCoefficients[band][2], r * r, 1e-12) << f;
    }
    // The codes are laid out row by row, four columns each, matching the lookup's row × 4 + column
    // index.
    EXPECT_STREQ(dtmfCodes, "123A456B789C*0#D");
}

}  // namespace
}  // namespace sensingtest
