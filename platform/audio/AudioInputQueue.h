#pragma once
// Audio input queue: captured buffers are handed to a callback on a run loop,
// which re-enqueues them. A backend (a capture device, a recording, samples in
// memory) makes the queues; the caller chooses it. The backends live apart:
// platform/alsa (capture devices), platform/sndfile (recordings) and, here,
// the run-loop clocked queue with its in-memory source.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/core/RunLoop.h"

namespace platform {

constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'
constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;

struct BW_EXPORT AudioStreamFormat {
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

class BW_EXPORT AudioInputQueue {
public:
    // Disposing of a queue stops it at once; no callback runs afterwards.
    virtual ~AudioInputQueue();

    // The format the queue really delivers (a device may differ from what was asked).
    const AudioStreamFormat& streamFormat() const { return format_; }

    // Buffers belong to the queue and live until it is disposed of (or freed).
    AudioQueueBuffer* allocateBuffer(uint32_t byteCapacity);
    void freeBuffer(AudioQueueBuffer* buffer);
    bool enqueueBuffer(AudioQueueBuffer* buffer);

    // Fails with the reason (kept in endReason() too) when capture cannot
    // start. A start clears what an earlier end left in endReason().
    virtual Result<void> start() = 0;
    // Stops delivering; with immediate, buffers captured but not yet handed over are dropped.
    virtual void stop(bool immediate) = 0;
    virtual bool isRunning() const = 0;

    // Why capture could not start, or ended by itself (the device failed or
    // went away), since the last start; none while it runs or after its owner
    // stopped it.
    const std::optional<Error>& endReason() const { return endReason_; }
    // Called on the queue's run loop, in its mode, when capture ends by itself,
    // once the queue no longer runs and endReason() holds the reason. It may
    // dispose of the queue.
    using EndedHandler = std::function<void(AudioInputQueue&)>;
    void setEndedHandler(EndedHandler handler) { endedHandler_ = std::move(handler); }

protected:
    AudioInputQueue(const AudioStreamFormat& format, AudioInputCallback callback, void* userData,
                    RunLoop& loop, RunLoopMode mode);

    // Loop thread only, by a backend whose capture has ended by itself and
    // which already reports not running.
    void captureEnded(Error reason);
    // For start(): keeps the reason and answers it.
    Result<void> refuseStart(Error reason) {
        endReason_ = reason;
        return reason;
    }
    void clearEndReason() { endReason_.reset(); }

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
    std::optional<Error> endReason_;
    EndedHandler endedHandler_;
};

// Makes the queues of one source of sound. A queue that cannot be made is an
// error whose description names the source (the device, the file) and why.
class AudioInputBackend {
public:
    virtual ~AudioInputBackend() = default;
    virtual Result<std::unique_ptr<AudioInputQueue>> createQueue(const AudioStreamFormat& format,
                                                                 AudioInputCallback callback,
                                                                 void* userData, RunLoop& loop,
                                                                 const RunLoopMode& mode) = 0;
};

}  // namespace platform
