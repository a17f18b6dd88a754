#pragma once
// Audio input queue: captured buffers are handed to a callback on a run loop,
// which re-enqueues them. The backend (a capture device, a recording, samples
// in memory) is chosen by the caller at run time through setAudioInputBackend.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/RunLoop.h"

namespace platform {

constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'
constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;

struct AudioStreamFormat {
    double sampleRate = 0;
    uint32_t formatId = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;

    // 16-bit signed mono PCM at the given rate.
    static AudioStreamFormat pcm16Mono(double sampleRate);
};

struct AudioQueueBuffer {
    void* audioData = nullptr;
    uint32_t audioDataBytesCapacity = 0;
    uint32_t audioDataByteSize = 0;
};

struct AudioTimeStamp {
    double sampleTime = 0;  // frames since the queue started
};

class AudioInputQueue;
using AudioInputCallback = void (*)(void* userData, AudioInputQueue* queue,
                                    AudioQueueBuffer* buffer, const AudioTimeStamp* startTime,
                                    uint32_t packetCount, const void* packetDescriptions);

class AudioInputQueue {
public:
    // A new input queue on the current backend (the default capture device
    // when none is set), or none when it cannot be made.
    static std::unique_ptr<AudioInputQueue> create(const AudioStreamFormat& format,
                                                   AudioInputCallback callback, void* userData,
                                                   RunLoop& loop, const RunLoopMode& mode);
    // Disposing of a queue stops it at once; no callback runs afterwards.
    virtual ~AudioInputQueue();

    // The format the queue really delivers (a device may differ from what was asked).
    const AudioStreamFormat& streamFormat() const { return format_; }

    // Buffers belong to the queue and live until it is disposed of (or freed).
    AudioQueueBuffer* allocateBuffer(uint32_t byteCapacity);
    void freeBuffer(AudioQueueBuffer* buffer);
    bool enqueueBuffer(AudioQueueBuffer* buffer);

    virtual bool start() = 0;
    // Stops delivering; with immediate, buffers captured but not yet handed over are dropped.
    virtual void stop(bool immediate) = 0;
    virtual bool isRunning() const = 0;

protected:
    AudioInputQueue(const AudioStreamFormat& format, AudioInputCallback callback, void* userData,
                    RunLoop& loop, RunLoopMode mode);

    // Loop thread only: fills the oldest enqueued buffer through fill(data,
    // capacityBytes) -> bytesWritten and hands it to the callback. Answers
    // false when no buffer was enqueued (the audio is dropped).
    template <typename Fill>
    bool deliverNext(Fill&& fill) {
        if (enqueued_.empty()) return false;
        AudioQueueBuffer* buffer = enqueued_.front();
        enqueued_.erase(enqueued_.begin());
        buffer->audioDataByteSize = fill(buffer->audioData, buffer->audioDataBytesCapacity);
        handOver(buffer);
        return true;
    }
    // Capacity of the oldest enqueued buffer, 0 when none is enqueued.
    uint32_t nextCapacity() const;
    size_t enqueuedCount() const { return enqueued_.size(); }

    RunLoop& loop_;
    RunLoopMode mode_;
    AudioStreamFormat format_;

private:
    void handOver(AudioQueueBuffer* buffer);

    AudioInputCallback callback_;
    void* userData_;
    std::vector<std::unique_ptr<AudioQueueBuffer>> buffers_;
    std::vector<std::unique_ptr<uint8_t[]>> storage_;
    std::vector<AudioQueueBuffer*> enqueued_;
    double framesDelivered_ = 0;
};

class AudioInputBackend {
public:
    virtual ~AudioInputBackend() = default;
    virtual std::unique_ptr<AudioInputQueue> createQueue(const AudioStreamFormat& format,
                                                         AudioInputCallback callback,
                                                         void* userData, RunLoop& loop,
                                                         const RunLoopMode& mode) = 0;
};

// The backend that new queues use; none set means the default capture device.
void setAudioInputBackend(std::shared_ptr<AudioInputBackend> backend);
std::shared_ptr<AudioInputBackend> audioInputBackend();

// Where samples come from for a queue that the run loop clocks.
class AudioSampleSource {
public:
    virtual ~AudioSampleSource() = default;
    // The format of the samples (16-bit signed PCM is what the queue hands on).
    virtual AudioStreamFormat format() const = 0;
    // Writes up to count samples; fewer at the end of the source.
    virtual size_t read(int16_t* samples, size_t count) = 0;
};

// A queue clocked by its run loop: every buffer's duration, a timer in the
// queue's mode fills the next buffer from the source (silence once the source
// is exhausted) and hands it over. In virtual time this runs as fast as the
// CPU allows; in real time it is paced like a microphone.
class ClockedAudioInputQueue : public AudioInputQueue {
public:
    ClockedAudioInputQueue(std::shared_ptr<AudioSampleSource> source, AudioInputCallback callback,
                           void* userData, RunLoop& loop, const RunLoopMode& mode);
    ~ClockedAudioInputQueue() override;

    bool start() override;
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

// Samples held in memory; after their end the queue hears silence.
class MemoryAudioSource : public AudioSampleSource {
public:
    explicit MemoryAudioSource(std::vector<int16_t> samples, double sampleRate = 8000);
    AudioStreamFormat format() const override;
    size_t read(int16_t* samples, size_t count) override;
    // Appends samples, as if more sound arrived.
    void append(const std::vector<int16_t>& samples);
    bool isExhausted() const { return position_ >= samples_.size(); }

private:
    std::vector<int16_t> samples_;
    size_t position_ = 0;
    double sampleRate_;
};

// A backend whose every queue reads one shared source.
class ClockedAudioBackend : public AudioInputBackend {
public:
    explicit ClockedAudioBackend(std::shared_ptr<AudioSampleSource> source);
    std::unique_ptr<AudioInputQueue> createQueue(const AudioStreamFormat& format,
                                                 AudioInputCallback callback, void* userData,
                                                 RunLoop& loop, const RunLoopMode& mode) override;
    const std::shared_ptr<AudioSampleSource>& source() const { return source_; }

private:
    std::shared_ptr<AudioSampleSource> source_;
};

}  // namespace platform
