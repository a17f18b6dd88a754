#pragma once
// Synthesizes DTMF key tones as 16-bit PCM with a known level, twist, frequency
// offset, white noise and timing: the sound of sensing-tones, and the one
// signal helper of the tests and benchmarks. The noise comes from a seeded
// generator of our own, so a seed gives the same samples on every machine and
// library version. Lengths and levels are the caller's to keep sane.

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

struct ToneOptions {
    double sampleRate = 8000;
    double toneMs = 100;
    double gapMs = 100;
    double leadingMs = 0;
    double trailingMs = 0;
    // Level of the row (low) tone in dB relative to a full-scale sine.
    double levelDbfs = -10;
    // Column (high) tone level minus row tone level, in dB.
    double twistDb = 0;
    // Shifts both frequencies by this percentage.
    double frequencyOffsetPercent = 0;
    // Ratio of the tones' power to the white noise's power, in dB; none for no noise.
    // Noise runs through gaps and silences too.
    std::optional<double> snrDb;
    uint64_t seed = 1;
};

// Row and column frequencies of a keypad character ("0"-"9", "A"-"D", "*", "#"),
// or none for any other character.
std::optional<std::pair<double, double>> dtmfFrequencies(char key);

class ToneSynth {
public:
    explicit ToneSynth(ToneOptions options = {});

    // Leading silence, each key's tone followed by a gap, trailing silence. A space
    // in the keys is silence as long as a tone and its gap; other characters that
    // are no key are skipped.
    std::vector<int16_t> render(std::string_view keys);

    // Appends a tone of two frequencies (either may be 0 for none) at the levels
    // of the options, and silence (noise only, when noise is on).
    void appendTone(std::vector<int16_t>& out, double lowHz, double highHz, size_t sampleCount);
    void appendKey(std::vector<int16_t>& out, char key, size_t sampleCount);
    void appendSilence(std::vector<int16_t>& out, size_t sampleCount);

    size_t samplesFor(double milliseconds) const;
    const ToneOptions& options() const { return options_; }

private:
    double noise();
    static int16_t clip(double value);

    ToneOptions options_;
    std::mt19937_64 random_;
    double noiseRms_ = 0;
    bool spareReady_ = false;
    double spare_ = 0;
};

// Uniformly random samples over the whole 16-bit range, seeded.
std::vector<int16_t> randomSamples(size_t count, uint64_t seed);

}  // namespace tools
