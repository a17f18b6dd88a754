#pragma once
// The tester's sound for a benchmark, noting the main run loop's time when the audio input
// reads a marked sample (the end of the last tone), so that the time to what follows from
// it can be measured.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/audio/ClockedAudioInput.h"
#include "platform/audio/MemoryAudioSource.h"
#include "platform/core/RunLoop.h"

namespace bwbench {

class MarkedSource final : public platform::AudioSampleSource {
public:
    explicit MarkedSource(std::shared_ptr<platform::MemoryAudioSource> samples)
        : samples_(std::move(samples)) {}
    platform::AudioStreamFormat format() const override { return samples_->format(); }
    size_t read(int16_t* out, size_t count) override {
        const size_t got = samples_->read(out, count);
        if (read_ < mark_ && read_ + got >= mark_) markedAt = platform::RunLoop::main().now();
        read_ += got;
        return got;
    }
    // Marks the sample that many samples after everything read so far.
    void markAfter(size_t samples) {
        mark_ = read_ + samples;
        markedAt = -1;
    }
    double markedAt = -1;

private:
    std::shared_ptr<platform::MemoryAudioSource> samples_;
    size_t read_ = 0;
    size_t mark_ = std::numeric_limits<size_t>::max();
};

}  // namespace bwbench
