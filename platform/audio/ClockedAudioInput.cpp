/*
 * Clocks a queue with a repeating timer on its run loop: start derives the tick length from the
 * oldest enqueued buffer, and each tick fills the next waiting buffer from the sample source, pads
 * any shortfall with zeros and hands it over. When no buffer waits, the tick still reads and
 * discards the same number of samples, so the source keeps pace with time. Every queue of one
 * backend reads the same source object.
 */
#include "platform/audio/ClockedAudioInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

ClockedAudioInputQueue::ClockedAudioInputQueue(std::shared_ptr<AudioSampleSource> source,
                                               AudioInputCallback callback, void* userData,
                                               RunLoop& loop, const RunLoopMode& mode)
    : AudioInputQueue(source->format(), callback, userData, loop, mode),
      source_(std::move(source)) {}

// Invalidating the timer here keeps its callback, which captures this, from running on a destroyed
// queue.
ClockedAudioInputQueue::~ClockedAudioInputQueue() { stop(true); }

Result<void> ClockedAudioInputQueue::start() {
    // Already running: success without clearing endReason() or rescheduling.
    if (timer_) return {};
    clearEndReason();
    uint32_t capacity = nextCapacity();
    uint32_t frameBytes = std::max<uint32_t>(1, format_.bytesPerFrame);
    // Covers the empty list too, since nextCapacity() is then 0; the refusal is kept in
    // endReason().
    if (capacity < frameBytes) return refuseStart(Error{EINVAL, "no buffer is enqueued"});
    if (format_.sampleRate <= 0) return refuseStart(Error{EINVAL, "the source has no sample rate"});
    // Example: a 1600-byte buffer of mono 16-bit at 8000 Hz gives 800 frames, 800 samples per tick
    // and a 0.1 s interval; with 2 channels and 4-byte frames it gives 400 frames, 800 samples,
    // 0.05 s.
    uint32_t frames = capacity / frameBytes;
    samplesPerTick_ = static_cast<size_t>(frames) * std::max<uint32_t>(1, format_.channelsPerFrame);
    double interval = frames / format_.sampleRate;
    timer_ = Timer::scheduled(
        interval, true, [this](Timer&) { tick(); }, mode_, loop_);
    return {};
}

// Nothing is held between ticks, so an immediate stop and a gentle one behave the same.
void ClockedAudioInputQueue::stop(bool) {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

void ClockedAudioInputQueue::tick() {
    bool delivered = deliverNext([this](void* data, uint32_t capacity) -> uint32_t {
        auto* samples = static_cast<int16_t*>(data);
        // Bounded by both the buffer and the tick: a buffer larger than the first enqueued one
        // still gets samplesPerTick_ samples, a smaller one gets fewer.
        size_t count = std::min<size_t>(capacity / sizeof(int16_t), samplesPerTick_);
        size_t got = source_->read(samples, count);
        fromSource_ += got;
        // Zeros fill what the source lacked, so the byte size always covers count samples and
        // buffers keep arriving as silence after the source ends.
        std::memset(samples + got, 0, (count - got) * sizeof(int16_t));
        return static_cast<uint32_t>(count * sizeof(int16_t));
    });
    if (!delivered) {
        // Nobody is listening: the sound of this span is lost, as with a microphone.
        int16_t scratch[512];
        size_t count = samplesPerTick_;
        while (count > 0) {
            size_t got = source_->read(scratch, std::min<size_t>(count, 512));
            fromSource_ += got;
            // An exhausted source ends the loop instead of spinning.
            if (got == 0) break;
            count -= got;
        }
    }
}

ClockedAudioBackend::ClockedAudioBackend(std::shared_ptr<AudioSampleSource> source)
    : source_(std::move(source)) {}

std::shared_ptr<AudioInputBackend> ClockedAudioBackend::make(
    std::shared_ptr<AudioSampleSource> source) {
    return std::make_shared<ClockedAudioBackend>(std::move(source));
}

Result<std::unique_ptr<AudioInputQueue>> ClockedAudioBackend::createQueue(
    const AudioStreamFormat&, AudioInputCallback callback, void* userData, RunLoop& loop,
    const RunLoopMode& mode) {
    // The requested format is not used; the queue takes the source's format.
    if (!callback) return Error{EINVAL, "a clocked audio input needs an input callback"};
    return std::unique_ptr<AudioInputQueue>(
        std::make_unique<ClockedAudioInputQueue>(source_, callback, userData, loop, mode));
}

}  // namespace platform
