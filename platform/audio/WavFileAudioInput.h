#pragma once
// A recording on disk as the sound a queue hears: read with libsndfile and
// clocked by the run loop (ClockedAudioInputQueue), in virtual or real time.
// Also the check that a recording is one the tone decoder can take.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/AudioInputQueue.h"

namespace platform {

class WavFileAudioSource : public AudioSampleSource {
public:
    // Opens a recording libsndfile can read; none otherwise, with the problem
    // in one line in problem.
    static std::shared_ptr<WavFileAudioSource> open(const std::string& path,
                                                    std::string* problem = nullptr);
    ~WavFileAudioSource() override;
    WavFileAudioSource(const WavFileAudioSource&) = delete;
    WavFileAudioSource& operator=(const WavFileAudioSource&) = delete;

    // The file's own rate and channel count, as 16-bit signed samples (what
    // the queue hands on, whatever the file stores), so that a queue reading
    // a 44.1 kHz recording reports 44100.
    AudioStreamFormat format() const override;
    // Interleaved samples; fewer than asked at the end of the recording.
    size_t read(int16_t* samples, size_t count) override;

    const std::string& path() const { return path_; }
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    int64_t frames() const { return frames_; }
    double duration() const { return sampleRate_ > 0 ? double(frames_) / sampleRate_ : 0; }
    bool isExhausted() const { return framesRead_ >= frames_; }

private:
    struct File;
    WavFileAudioSource(std::unique_ptr<File> file, std::string path, int sampleRate, int channels,
                       int64_t frames);

    std::unique_ptr<File> file_;
    std::string path_;
    int sampleRate_;
    int channels_;
    int64_t frames_;
    int64_t framesRead_ = 0;
};

// The only sample rate the tone decoder takes.
constexpr int kDecoderSampleRate = 8000;

// Checks that a file is a complete recording of 16-bit PCM samples, mono, at
// 8000 Hz. Answers the first problem found in one line (not audio, truncated,
// wrong sample kind, channels or rate), or nothing when the file is fit.
std::optional<std::string> checkDecoderRecording(const std::string& path);

}  // namespace platform
