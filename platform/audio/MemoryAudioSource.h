#pragma once
// Samples held in memory as the sound a clocked queue hears: the in-memory
// backend of tests, benchmarks and demos. After their end the queue hears silence.

#include <vector>

#include "platform/audio/ClockedAudioInput.h"
#include "platform/core/Export.h"

namespace platform {

class BW_EXPORT MemoryAudioSource : public AudioSampleSource {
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

}  // namespace platform
