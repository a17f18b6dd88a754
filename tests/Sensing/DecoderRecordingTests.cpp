/*
 * Checks that openDecoderRecording accepts only a 16-bit PCM mono WAV at 8000 Hz, and that for
 * each other recording it refuses with a description naming the one property that is wrong. A
 * helper writes short recordings with libsndfile into a temporary test folder. A path that cannot
 * be opened must pass the platform's own error text through.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Sensing/DecoderRecording.h"
#include "tests/platform/audio/AudioTestFolder.h"

namespace fs = std::filesystem;

namespace {

// Inside this void helper, the ASSERT_NE failure returns only from the helper, not from the
// calling test. libsndfile converts the 16-bit samples to whatever format is requested.
void writeRecording(const fs::path& path, int rate, int channels, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // These are 800 items, not 800 frames. With one channel that makes the 800 frames checked
    // below; with two channels it would make 400 frames.
    std::vector<int16_t> samples(800, 1000);
    sf_write_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
}

}  // namespace

TEST(DecoderRecordingTest, TakesA16BitMonoWavAtTheDecodersRateAndNamesEachProblem) {
    AudioTestFolder folder;
    fs::path fit = folder.path() / "fit.wav";
    writeRecording(fit, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    auto opened = sensing::openDecoderRecording(fit);
    ASSERT_TRUE(opened) << opened.error().description;
    EXPECT_EQ((*opened)->frames(), 800);

    struct Case {
        const char* name;
        int rate;
        int channels;
        int format;
        std::string problem;
    };
    // Each case differs from the accepted recording in exactly one property: rate, channel count,
    // sample format or container. So each expected description names a single problem.
    const Case cases[] = {
        {"cd.wav", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         "sample rate is 44100 Hz, expected 8000 Hz"},
        {"stereo.wav", 8000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "2 channels, expected mono"},
        {"8bit.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
         "samples are 8-bit PCM, expected 16-bit PCM"},
        {"float.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         "samples are 32-bit float, expected 16-bit PCM"},
        {"24bit.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24,
         "samples are 24-bit PCM, expected 16-bit PCM"},
        {"tones.aiff", 8000, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "not a WAV recording (AIFF)"},
        {"tones.au", 8000, 1, SF_FORMAT_AU | SF_FORMAT_PCM_16, "not a WAV recording (AU)"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels any failure in this iteration with the file name.
        SCOPED_TRACE(c.name);
        fs::path path = folder.path() / c.name;
        writeRecording(path, c.rate, c.channels, c.format);
        auto refused = sensing::openDecoderRecording(path);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().description, c.problem);
    }

    // What the platform refuses is passed on as it says it.
    auto missing = sensing::openDecoderRecording(folder.path() / "missing.wav");
    ASSERT_FALSE(missing);
    // The description is "cannot open: " followed by the platform's text for the error.
    EXPECT_EQ(missing.error().description, "cannot open: No such file or directory");
}
