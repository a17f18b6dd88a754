/*
 * Serves samples from a vector in order, advancing a read position; appended samples are read
 * after those already there.
 */
#include "platform/audio/MemoryAudioSource.h"

#include <algorithm>

namespace platform {

MemoryAudioSource::MemoryAudioSource(std::vector<int16_t> samples, double sampleRate)
    : samples_(std::move(samples)), sampleRate_(sampleRate) {}

AudioStreamFormat MemoryAudioSource::format() const {
    return AudioStreamFormat::pcm16Mono(sampleRate_);
}

size_t MemoryAudioSource::read(int16_t* samples, size_t count) {
    // The inner min keeps the subtraction from wrapping: with 10 samples, position 8 and count 5,
    // n is 2.
    size_t n = std::min(count, samples_.size() - std::min(position_, samples_.size()));
    std::copy_n(samples_.begin() + static_cast<long>(position_), n, samples);
    position_ += n;
    return n;
}

void MemoryAudioSource::append(const std::vector<int16_t>& samples) {
    samples_.insert(samples_.end(), samples.begin(), samples.end());
}

}  // namespace platform
