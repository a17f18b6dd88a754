/*
 * Maps keypad characters to their row and column frequencies and renders them as sums of two sines
 * over seeded Gaussian noise, rounded and saturated to 16-bit samples. render lays out leading
 * silence, each key's tone and gap, and trailing silence, and all of these pass through
 * appendTone. appendTone draws one noise value per sample, silence included, so the samples for a
 * given seed depend on how many samples came before. The noise level is fixed once in the
 * constructor from the level, twist and SNR.
 */
#include "tools/ToneSynth.h"

#include <cmath>
#include <numbers>

namespace tools {

namespace {

// The keypad string is laid out row by row: index / 4 picks the row and index % 4 picks the
// column. For example, '#' is at index 14, giving 941 Hz and 1477 Hz.
constexpr double kRows[4] = {697, 770, 852, 941};
constexpr double kColumns[4] = {1209, 1336, 1477, 1633};
constexpr std::string_view kKeypad = "123A456B789C*0#D";

// 0 dBFS is an amplitude of 32767, so the default of -10 dBFS gives about 10362.
double amplitudeFor(double dbfs) { return 32767.0 * std::pow(10.0, dbfs / 20.0); }

}  // namespace

std::optional<std::pair<double, double>> dtmfFrequencies(char key) {
    auto at = kKeypad.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    return std::make_pair(kRows[at / 4], kColumns[at % 4]);
}

ToneSynth::ToneSynth(ToneOptions options) : options_(options), random_(options.seed) {
    // Without an SNR, noiseRms_ stays 0 and noise() returns before drawing from the generator.
    if (options_.snrDb) {
        // A sine of amplitude a has power a²/2; the noise power follows from the SNR.
        double low = amplitudeFor(options_.levelDbfs);
        double high = amplitudeFor(options_.levelDbfs + options_.twistDb);
        // With level -10 and twist 0, both tones have amplitude 10362 and the summed power is
        // about 1.07e8. An SNR of 20 dB divides that by 100, giving a noise RMS of about 1036.
        double tonePower = (low * low + high * high) / 2;
        noiseRms_ = std::sqrt(tonePower / std::pow(10.0, *options_.snrDb / 10.0));
    }
}

size_t ToneSynth::samplesFor(double milliseconds) const {
    return static_cast<size_t>(std::llround(milliseconds * options_.sampleRate / 1000.0));
}

// Box–Muller on our own generator: std::normal_distribution differs between libraries.
double ToneSynth::noise() {
    if (noiseRms_ == 0) return 0;
    if (spareReady_) {
        spareReady_ = false;
        return spare_ * noiseRms_;
    }
    constexpr double kScale = 1.0 / 9007199254740992.0;  // 2^-53
    // Only the top 53 bits are used. The +1 puts u1 in (0, 1], so the log is never taken of zero;
    // u2 stays in [0, 1).
    double u1 = ((random_() >> 11) + 1) * kScale;
    double u2 = (random_() >> 11) * kScale;
    double radius = std::sqrt(-2 * std::log(u1));
    double angle = 2 * std::numbers::pi * u2;
    // The second Gaussian value of the pair is kept and returned, scaled, on the next call.
    spare_ = radius * std::sin(angle);
    spareReady_ = true;
    return radius * std::cos(angle) * noiseRms_;
}

int16_t ToneSynth::clip(double value) {
    // Rounds to nearest under the default rounding mode, then saturates, so a level of +20 dBFS
    // (amplitude 327670) is flattened to the 16-bit limits.
    double rounded = std::nearbyint(value);
    if (rounded > 32767) return 32767;
    if (rounded < -32768) return -32768;
    return static_cast<int16_t>(rounded);
}

void ToneSynth::appendTone(std::vector<int16_t>& out, double lowHz, double highHz,
                           size_t sampleCount) {
    // Both tones are scaled by the same factor: an offset of +2 % moves 697 Hz to about 710.9 Hz.
    const double factor = 1 + options_.frequencyOffsetPercent / 100;
    const double low = amplitudeFor(options_.levelDbfs);
    const double high = amplitudeFor(options_.levelDbfs + options_.twistDb);
    const double lowStep = 2 * std::numbers::pi * lowHz * factor / options_.sampleRate;
    const double highStep = 2 * std::numbers::pi * highHz * factor / options_.sampleRate;
    out.reserve(out.size() + sampleCount);
    // The phase restarts at n = 0 on every call, so each tone begins at zero phase.
    for (size_t n = 0; n < sampleCount; ++n) {
        double value = noise();
        if (lowHz > 0) value += low * std::sin(lowStep * static_cast<double>(n));
        if (highHz > 0) value += high * std::sin(highStep * static_cast<double>(n));
        out.push_back(clip(value));
    }
}

void ToneSynth::appendKey(std::vector<int16_t>& out, char key, size_t sampleCount) {
    if (auto frequencies = dtmfFrequencies(key)) {
        appendTone(out, frequencies->first, frequencies->second, sampleCount);
    }
}

void ToneSynth::appendSilence(std::vector<int16_t>& out, size_t sampleCount) {
    appendTone(out, 0, 0, sampleCount);
}

std::vector<int16_t> ToneSynth::render(std::string_view keys) {
    std::vector<int16_t> out;
    appendSilence(out, samplesFor(options_.leadingMs));
    for (char key : keys) {
        if (key == ' ') {
            // The pause is rounded to samples as one length, so it can differ by a sample from a
            // tone and gap rounded separately.
            appendSilence(out, samplesFor(options_.toneMs + options_.gapMs));
            continue;
        }
        if (!dtmfFrequencies(key)) continue;
        appendKey(out, key, samplesFor(options_.toneMs));
        appendSilence(out, samplesFor(options_.gapMs));
    }
    appendSilence(out, samplesFor(options_.trailingMs));
    return out;
}

std::vector<int16_t> randomSamples(size_t count, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<int16_t> out(count);
    // The top 16 bits, 0 to 65535, wrap into int16_t, so every value from -32768 to 32767 can
    // occur.
    for (auto& sample : out) sample = static_cast<int16_t>(random() >> 48);
    return out;
}

}  // namespace tools
