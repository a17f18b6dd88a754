#pragma once
// A queue clocked by its run loop instead of a device: the deterministic
// backend that tests and recordings use. Every buffer's duration, a timer in
// the queue's mode fills the next buffer from a sample source (silence once
// the source is exhausted) and hands it over. In virtual time this runs as
// fast as the CPU allows; in real time it is paced like a microphone.

#include <memory>

#include "platform/audio/AudioInputQueue.h"
#include "platform/core/Export.h"

namespace platform {

// Where samples come from for a queue that the run loop clocks.
class AudioSampleSource {
public:
    virtual ~AudioSampleSource() = default;
    // The format of the samples (16-bit signed PCM is what the queue hands on).
    virtual AudioStreamFormat format() const = 0;
    // Writes up to count samples; fewer at the end of the source.
    virtual size_t read(int16_t* samples, size_t count) = 0;
};

class BW_EXPORT ClockedAudioInputQueue : public AudioInputQueue {
public:
    ClockedAudioInputQueue(std::shared_ptr<AudioSampleSource> source, AudioInputCallback callback,
                           void* userData, RunLoop& loop, const RunLoopMode& mode);
    ~ClockedAudioInputQueue() override;

    Result<void> start() override;
    void stop(bool immediate) override;
    bool isRunning() const override { return timer_ != nullptr; }

    // Samples read from the source so far (silence after its end not counted).
    size_t samplesFromSource() const { return fromSource_; }

private:
    void tick();

    std::shared_ptr<AudioSampleSource> source_;
    std::shared_ptr<Timer> timer_;
    size_t samplesPerTick_ = 0;
    size_t fromSource_ = 0;
};

// A backend whose every queue reads one shared source.
class BW_EXPORT ClockedAudioBackend : public AudioInputBackend {
public:
    explicit ClockedAudioBackend(std::shared_ptr<AudioSampleSource> source);
    // Made here, so that a caller built with hidden symbols (libSensing) exports nothing of
    // the shared pointer's control block.
    static std::shared_ptr<AudioInputBackend> make(std::shared_ptr<AudioSampleSource> source);
    Result<std::unique_ptr<AudioInputQueue>> createQueue(const AudioStreamFormat& format,
                                                         AudioInputCallback callback,
                                                         void* userData, RunLoop& loop,
                                                         const RunLoopMode& mode) override;
    const std::shared_ptr<AudioSampleSource>& source() const { return source_; }

private:
    std::shared_ptr<AudioSampleSource> source_;
};

}  // namespace platform
