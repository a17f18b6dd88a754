/*
 * Tests WavFileAudioSource against recordings that libsndfile writes into each test's own folder.
 * Opening must report the file's own rate, channel count and sample kind, and reads must return
 * the written 16-bit samples until the data runs out. A clocked input queue must take its rate
 * from the source. Opening must also reject anything that is not a whole recording, with a
 * one-line reason. Every expected value follows from the arguments the test passes to
 * writeRecording.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "platform/sndfile/WavFileAudioSource.h"
#include "tests/platform/audio/AudioTestFolder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Consecutive values starting at -500, e.g. ramp(3) is {-500, -499, -498}, so a dropped, repeated
// or reordered sample changes the comparison.
std::vector<int16_t> ramp(size_t count) {
    std::vector<int16_t> samples(count);
    std::iota(samples.begin(), samples.end(), int16_t(-500));
    return samples;
}

// Writes samples with libsndfile in the container and encoding given.
void writeRecording(const fs::path& path, int rate, int channels, int format,
                    const std::vector<int16_t>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // An ASSERT inside a void helper only returns from the helper; the calling test keeps running
    // but is marked failed.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // sf_write_short counts individual samples, not frames, so the whole vector is written
    // whatever the channel count.
    ASSERT_EQ(sf_write_short(file, samples.data(), sf_count_t(samples.size())),
              sf_count_t(samples.size()));
    // Closing finishes the file, including the header's data size that the truncation cases later
    // compare against.
    sf_close(file);
}

class WavFileTest : public ::testing::Test {
protected:
    // Each test writes its files under folder.path().
    AudioTestFolder folder;
};

}  // namespace

TEST_F(WavFileTest, SourceReportsTheFilesOwnFormatAndReadsItsSamples) {
    struct Case {
        int rate;
        int channels;
    };
    for (Case c : {Case{8000, 1}, Case{44100, 1}, Case{8000, 2}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        fs::path path = folder.path() / "source.wav";
        auto written = ramp(1000);
        writeRecording(path, c.rate, c.channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, written);

        auto opened = WavFileAudioSource::open(path);
        ASSERT_TRUE(opened) << opened.error().description;
        auto& source = *opened;
        AudioStreamFormat format = source->format();
        EXPECT_EQ(format.sampleRate, c.rate);
        EXPECT_EQ(format.channelsPerFrame, uint32_t(c.channels));
        EXPECT_EQ(format.bitsPerChannel, 16u);
        EXPECT_EQ(format.bytesPerFrame, uint32_t(2 * c.channels));
        // 1000 samples over 2 channels give 500 frames, and at 8000 Hz a duration of 500 / 8000 =
        // 0.0625 s.
        EXPECT_EQ(source->frames(), 1000 / c.channels);
        EXPECT_DOUBLE_EQ(source->duration(), double(1000 / c.channels) / c.rate);

        std::vector<int16_t> read(1200);
        // The counts are int16 values, not frames: even with two channels 600 come back first and
        // the last 400 follow, and only the short second read leaves the source exhausted.
        EXPECT_EQ(source->read(read.data(), 600), 600u);
        EXPECT_FALSE(source->isExhausted());
        EXPECT_EQ(source->read(read.data() + 600, 600), 400u);
        EXPECT_TRUE(source->isExhausted());
        // Drops the 200 unused slots so the vector compares against exactly the 1000 written
        // values.
        read.resize(1000);
        EXPECT_EQ(read, written);
    }
}

TEST_F(WavFileTest, SourceTellsHowTheFileStoresItsSound) {
    struct Case {
        const char* name;
        int format;
        bool isWav;
        std::string container;
        bool hasPcm16;
        std::string kind;
    };
    const Case cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, "WAV", true, "16-bit PCM"},
        {"wavex.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, true, "WAV", true, "16-bit PCM"},
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true, "WAV", false, "8-bit PCM"},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true, "WAV", false, "32-bit float"},
        {"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false, "AIFF", true, "16-bit PCM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = folder.path() / c.name;
        writeRecording(path, 8000, 1, c.format, ramp(800));
        auto source = WavFileAudioSource::open(path);
        ASSERT_TRUE(source) << source.error().description;
        // WAVEX counts as WAV while AIFF does not, and hasPcm16Samples is true for 16-bit PCM in
        // either container, so container and sample kind are reported independently.
        EXPECT_EQ((*source)->isWav(), c.isWav);
        EXPECT_EQ((*source)->containerName(), c.container);
        EXPECT_EQ((*source)->hasPcm16Samples(), c.hasPcm16);
        EXPECT_EQ((*source)->sampleKind(), c.kind);
    }
}

TEST_F(WavFileTest, ClockedQueueReadsBackTheFilesRealRate) {
    fs::path path = folder.path() / "cd.wav";
    writeRecording(path, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, ramp(441));
    RunLoop loop;
    loop.useVirtualClock();
    auto source = WavFileAudioSource::open(path);
    ASSERT_TRUE(source);
    // The buffer callback does nothing; only the stream format the queue takes from the source is
    // checked.
    ClockedAudioInputQueue queue(
        *source,
        [](void*, AudioInputQueue*, AudioQueueBuffer*, const AudioTimeStamp*, uint32_t,
           const void*) {},
        nullptr, loop, kCommonRunLoopModes);
    // 44100 Hz, as written in the file, shows that the queue took the file's own rate.
    EXPECT_EQ(queue.streamFormat().sampleRate, 44100);
}

TEST_F(WavFileTest, OpeningRefusesWhatIsNoCompleteRecordingAndSaysWhyInOneLine) {
    fs::path fit = folder.path() / "fit.wav";
    // A 44-byte header plus 800 mono samples at 2 bytes each makes a 1644-byte file, which the
    // cutAt cases copy and shorten.
    writeRecording(fit, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, ramp(800));  // 44 + 1600 bytes

    struct Case {
        std::string name;  // under the test folder, or an absolute path
        std::function<void(const fs::path&)> make;
        std::string problem;  // the start of the answer
    };
    // Each call builds a maker that copies the complete file and then shortens the copy to size
    // bytes.
    auto cutAt = [&](uintmax_t size) {
        return [=](const fs::path& path) {
            fs::copy_file(fit, path);
            fs::resize_file(path, size);
        };
    };
    const std::string insideHeader = "truncated: the file ends inside the WAV header";
    // The cut sizes are traced against the 44-byte header: 1000 leaves 956 data bytes, 1001 leaves
    // 957 (half a sample), 44 leaves none, 41 to 43 end inside the header, and 30 ends inside the
    // format chunk. /dev/zero needs no maker.
    const std::vector<Case> cases = {
        {"text.wav",
         [](const fs::path& path) { std::ofstream(path) << "these are words, not sound\n"; },
         "not an audio file"},
        {"empty.wav", [](const fs::path& path) { std::ofstream{path}; }, "not an audio file"},
        {"missing.wav", [](const fs::path&) {}, "cannot open: No such file or directory"},
        {"folder.wav", [](const fs::path& path) { fs::create_directory(path); },
         "not a regular file"},
        // Never waited on for a writer.
        {"fifo.wav", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "not a regular file"},
        {"/dev/zero", [](const fs::path&) {}, "not a regular file"},
        {"cut-in-data.wav", cutAt(1000),
         "truncated: the data chunk declares 1600 bytes, 956 are present"},
        {"cut-mid-sample.wav", cutAt(1001),
         "truncated: the data chunk declares 1600 bytes, 957 are present"},
        {"cut-after-header.wav", cutAt(44),
         "truncated: the data chunk declares 1600 bytes, 0 are present"},
        // libsndfile reads these three as empty recordings.
        {"cut-in-data-size-41.wav", cutAt(41), insideHeader},
        {"cut-in-data-size-42.wav", cutAt(42), insideHeader},
        {"cut-in-data-size-43.wav", cutAt(43), insideHeader},
        {"cut-in-format.wav", cutAt(30), "truncated or damaged WAV header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Names starting with '/' are used as they stand, so /dev/zero is opened in place rather
        // than under the test folder.
        fs::path path = c.name.front() == '/' ? fs::path(c.name) : folder.path() / c.name;
        c.make(path);
        auto source = WavFileAudioSource::open(path);
        ASSERT_FALSE(source);
        const std::string& problem = source.error().description;
        // rfind from position 0 matches only at the start, so each expected text needs to be only
        // a prefix of the full reason.
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
}
