/*
 * Checks the decoder against a scalar ReferenceDecoder bit for bit: with each filter-bank kernel
 * this CPU offers, every buffer's normalised samples, eight powers, code and LEDs must equal the
 * reference's, and so must the final keys. The kernel choice is global, so TearDown restores the
 * last available kernel and each run starts from reset signal state.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Sensing/DTMFDecoder.h"
#include "Sensing/DTMFFilterBank.h"
#include "tests/Sensing/ReferenceDecoder.h"
#include "tests/Sensing/SensingTestSupport.h"
#include "tools/ToneSynth.h"

namespace sensingtest {
namespace {

using namespace sensing;

class DTMFReferenceTest : public SensingTest {
protected:
    void TearDown() override {
        useDTMFFilterKernel(availableDTMFFilterKernels().back());
        SensingTest::TearDown();
    }

    // Runs the recording through the shipped decoder with every filter bank this
    // CPU has, and through the reference, buffer by buffer: powers must match bit
    // for bit, and so must every buffer's code and the keys.
    void expectIdentical(const std::vector<int16_t>& recording, long long method, bool expectKeys) {
        for (auto kernel : availableDTMFFilterKernels()) {
            SCOPED_TRACE(dtmfFilterKernelName(kernel));
            ASSERT_TRUE(useDTMFFilterKernel(kernel));
            resetSignalState();
            DTMFDecoder decoder;
            decoder.setPowerMethod(method);
            ReferenceDecoder reference(static_cast<int>(method));
            const size_t size = kSamplesPerCaptureBuffer;
            // Only whole capture buffers are fed; a shorter tail is left out of both decoders.
            for (size_t at = 0; at + size <= recording.size(); at += size) {
                std::vector<int16_t> ours(recording.begin() + at, recording.begin() + at + size);
                std::vector<int16_t> theirs = ours;
                decoder.decodeBuffer(ours.data(), ours.size());
                char code = reference.decode(theirs);
                ASSERT_EQ(ours, theirs) << "buffer at " << at;
                // Comparing bytes rather than values also tells +0.0 from −0.0 and needs no
                // tolerance.
                ASSERT_EQ(
                    std::memcmp(dtmfSignalState().powers, reference.powers(), 8 * sizeof(double)),
                    0)
                    << "buffer at " << at;
                ASSERT_EQ(dtmfSignalState().holdingBuffer[1], code) << "buffer at " << at;
                ASSERT_EQ(dtmfSignalState().leds, reference.leds()) << "buffer at " << at;
            }
            EXPECT_EQ(std::string(decoder.getDetectBuffer()), reference.keys());
            if (expectKeys) {
                EXPECT_FALSE(reference.keys().empty());
            }
        }
    }
};

TEST_F(DTMFReferenceTest, RandomRecordingsMatchTheScalarReference) {
    auto recording = tools::randomSamples(8000 * 30, 1234);
    // Quiet stretches and a silent one, so that peaks and scaling vary.
    for (size_t i = 8000 * 5; i < 8000 * 10; ++i) recording[i] /= 512;
    std::fill(recording.begin() + 8000 * 12, recording.begin() + 8000 * 13, 0);
    for (long long method : {0, 1, 2}) {
        SCOPED_TRACE(method);
        // Random samples need not form any key, so only agreement is required.
        expectIdentical(recording, method, false);
    }
}

TEST_F(DTMFReferenceTest, DtmfRecordingsMatchTheScalarReference) {
    tools::ToneOptions options;
    options.snrDb = 12;
    options.seed = 99;
    options.toneMs = 70;
    options.gapMs = 60;
    tools::ToneSynth synth(options);
    std::vector<int16_t> recording;
    for (int i = 0; i < 12; ++i) {
        // Spaces in the string render as gaps, so keys repeat with silence between them as well as
        // back to back.
        auto part = synth.render("ABCA0A1A5B 123A456B789C*0#D 9 9 9");
        recording.insert(recording.end(), part.begin(), part.end());
    }
    for (long long method : {0, 1, 2}) {
        SCOPED_TRACE(method);
        expectIdentical(recording, method, true);
    }
}

TEST_F(DTMFReferenceTest, BandPassFilterStepsTheSharedHistory) {
    ReferenceDecoder reference(0);
    auto samples = tools::randomSamples(2000, 5);
    for (int16_t sample : samples) {
        for (int band = 0; band < 8; ++band) {
            // bandPassFilter steps the band's shared history one sample, as the reference's step
            // does, so both must stay equal over 2000 samples.
            double ours = bandPassFilter(band, sample);
            double theirs = reference.step(band, sample);
            ASSERT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0);
        }
    }
    // The history it leaves is the one the input callback continues from.
    std::vector<int16_t> buffer(samples.begin(), samples.begin() + kSamplesPerCaptureBuffer);
    auto copy = buffer;
    // The decoder continues from the history left above, and its powers must still match the
    // reference's.
    DTMFDecoder decoder;
    decoder.decodeBuffer(buffer.data(), buffer.size());
    reference.decode(copy);
    EXPECT_EQ(std::memcmp(dtmfSignalState().powers, reference.powers(), 8 * sizeof(double)), 0);
}

}  // namespace
}  // namespace sensingtest
