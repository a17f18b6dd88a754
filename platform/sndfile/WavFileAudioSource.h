#pragma once
// A recording on disk as the sound a queue hears: read with libsndfile and
// clocked by the run loop (ClockedAudioInputQueue), in virtual or real time.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/ClockedAudioInput.h"
#include "platform/core/Export.h"
#include "platform/core/Result.h"

namespace platform {

class BW_EXPORT WavFileAudioSource : public AudioSampleSource {
public:
    // Opens a regular file that libsndfile reads as audio. A WAV file whose
    // data ends before its header says is refused as truncated, rather than
    // read as a shorter recording. The error's description says what is wrong
    // with the file in one line; the caller names the file.
    static Result<std::shared_ptr<WavFileAudioSource>> open(const std::string& path);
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

    // How the file stores the sound: its container ("WAV", "AIFF", ...) and
    // its kind of samples ("16-bit PCM", "32-bit float", ...).
    bool isWav() const;
    std::string containerName() const;
    bool hasPcm16Samples() const;
    std::string sampleKind() const;

private:
    struct File;
    WavFileAudioSource(std::unique_ptr<File> file, std::string path, int format, int sampleRate,
                       int channels, int64_t frames);

    std::unique_ptr<File> file_;
    std::string path_;
    int format_;  // libsndfile's container and encoding
    int sampleRate_;
    int channels_;
    int64_t frames_;
    int64_t framesRead_ = 0;
};

}  // namespace platform
