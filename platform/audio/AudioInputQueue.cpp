/*
 * Keeps the buffers a queue owns and the order in which they wait to be filled, and hands each
 * filled buffer to the input callback with a running frame timestamp. allocateBuffer and
 * freeBuffer keep two vectors, the buffer records and their byte storage, aligned index for index.
 * enqueueBuffer admits only owned buffers that are not already waiting. Backends take buffers
 * oldest first through deliverNext, which ends in handOver here. captureEnded records why capture
 * stopped before it calls the ended handler.
 */
#include "platform/audio/AudioInputQueue.h"

#include <algorithm>

namespace platform {

// One 16-bit channel, so a frame and a packet are both 2 bytes: at 8000 Hz a buffer of 1600 bytes
// holds 800 frames, a tenth of a second.
AudioStreamFormat AudioStreamFormat::pcm16Mono(double sampleRate) {
    AudioStreamFormat format;
    format.sampleRate = sampleRate;
    format.formatId = kAudioFormatLinearPCM;
    format.formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.bytesPerPacket = 2;
    format.framesPerPacket = 1;
    format.bytesPerFrame = 2;
    format.channelsPerFrame = 1;
    format.bitsPerChannel = 16;
    return format;
}

AudioInputQueue::AudioInputQueue(const AudioStreamFormat& format, AudioInputCallback callback,
                                 void* userData, RunLoop& loop, RunLoopMode mode)
    : loop_(loop),
      mode_(std::move(mode)),
      format_(format),
      callback_(callback),
      userData_(userData) {}

AudioInputQueue::~AudioInputQueue() = default;

AudioQueueBuffer* AudioInputQueue::allocateBuffer(uint32_t byteCapacity) {
    // Record and storage are pushed at the same index, which lets freeBuffer erase both with the
    // one index it finds.
    auto storage = std::make_unique<uint8_t[]>(byteCapacity);
    auto buffer = std::make_unique<AudioQueueBuffer>();
    buffer->audioData = storage.get();
    buffer->audioDataBytesCapacity = byteCapacity;
    storage_.push_back(std::move(storage));
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

void AudioInputQueue::freeBuffer(AudioQueueBuffer* buffer) {
    // Taken off the waiting list first so a freed buffer is never filled; a pointer the queue does
    // not own leaves everything unchanged.
    std::erase(enqueued_, buffer);
    for (size_t i = 0; i < buffers_.size(); ++i) {
        if (buffers_[i].get() == buffer) {
            buffers_.erase(buffers_.begin() + static_cast<long>(i));
            storage_.erase(storage_.begin() + static_cast<long>(i));
            return;
        }
    }
}

bool AudioInputQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
    bool owned = std::any_of(buffers_.begin(), buffers_.end(),
                             [&](const auto& b) { return b.get() == buffer; });
    // Foreign buffers and ones already waiting are refused, so each buffer sits in the list at
    // most once.
    if (!owned || std::find(enqueued_.begin(), enqueued_.end(), buffer) != enqueued_.end()) {
        return false;
    }
    // Reserved up front so that re-enqueueing from the callback never allocates.
    if (enqueued_.capacity() < buffers_.size()) enqueued_.reserve(buffers_.size());
    enqueued_.push_back(buffer);
    return true;
}

uint32_t AudioInputQueue::nextCapacity() const {
    return enqueued_.empty() ? 0 : enqueued_.front()->audioDataBytesCapacity;
}

void AudioInputQueue::handOver(AudioQueueBuffer* buffer) {
    AudioTimeStamp stamp{framesDelivered_};
    // The floor of 1 avoids dividing by zero for a format with no frame size; 1600 bytes at 2
    // bytes per frame give 800 packets.
    uint32_t frameBytes = std::max<uint32_t>(1, format_.bytesPerFrame);
    uint32_t packets = buffer->audioDataByteSize / frameBytes;
    // The stamp was taken before this advance, so it marks where this buffer starts; the next one
    // starts 800 frames later in the example above.
    framesDelivered_ += packets;
    callback_(userData_, this, buffer, &stamp, packets, nullptr);
}

void AudioInputQueue::captureEnded(Error reason) {
    // Stored before the handler runs, so the handler can read endReason().
    endReason_ = std::move(reason);
    if (!endedHandler_) return;
    // A copy, and the last thing done here: the handler may dispose of the queue.
    EndedHandler handler = endedHandler_;
    handler(*this);
}

}  // namespace platform
