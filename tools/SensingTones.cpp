// sensing-tones: renders the DTMF keys a tester plays into a recording, 8 kHz
// 16-bit mono WAV, with the level, noise, detuning, twist and timing asked.

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/DtmfSynth.h"

namespace {

const char* const kUsage =
    "usage: sensing-tones [options] KEYS OUT.wav\n"
    "Renders the DTMF keys (0-9, A-D, *, #; a space is a pause of one tone and gap)\n"
    "into OUT.wav, 8000 Hz 16-bit mono.\n"
    "  --tone MS       length of each tone (100)\n"
    "  --gap MS        silence after each tone (100)\n"
    "  --level DBFS    level of the row tone against a full-scale sine (-10)\n"
    "  --snr DB        add white noise this far below the tones (no noise)\n"
    "  --offset PCT    detune both tones by this percentage (0)\n"
    "  --twist DB      column tone level minus row tone level (0)\n"
    "  --lead MS       silence before the first tone (200)\n"
    "  --trail MS      silence after the last gap (200)\n"
    "  --seed N        seed of the noise (1)\n";

int usageError(const std::string& problem) {
    std::fprintf(stderr, "sensing-tones: %s (see --help)\n", problem.c_str());
    return 2;
}

std::optional<double> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool writeRecording(const std::string& path, const std::vector<int16_t>& samples,
                    std::string& error) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        while (!error.empty() && (error.back() == '.' || error.back() == ' ')) error.pop_back();
        return false;
    }
    sf_count_t written =
        sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    if (written != static_cast<sf_count_t>(samples.size())) error = sf_strerror(file);
    if (sf_close(file) != 0 && error.empty()) error = "cannot finish the file";
    return error.empty();
}

}  // namespace

int main(int argc, char** argv) {
    bwtest::DtmfOptions options;
    options.leadingMs = 200;
    options.trailingMs = 200;

    struct Setting {
        std::function<bool(double)> fits;  // the range the value must lie in
        std::function<void(double)> apply;
    };
    auto atLeast = [](double low) { return [low](double value) { return value >= low; }; };
    auto any = [](double) { return true; };
    const std::map<std::string, Setting> settings = {
        {"--tone", {[](double v) { return v > 0; }, [&](double v) { options.toneMs = v; }}},
        {"--gap", {atLeast(0), [&](double v) { options.gapMs = v; }}},
        {"--level", {any, [&](double v) { options.levelDbfs = v; }}},
        {"--snr", {any, [&](double v) { options.snrDb = v; }}},
        {"--offset", {atLeast(-50), [&](double v) { options.frequencyOffsetPercent = v; }}},
        {"--twist", {any, [&](double v) { options.twistDb = v; }}},
        {"--lead", {atLeast(0), [&](double v) { options.leadingMs = v; }}},
        {"--trail", {atLeast(0), [&](double v) { options.trailingMs = v; }}},
        {"--seed",
         {[](double v) { return v >= 0 && v == std::floor(v) && v < 1.8e19; },
          [&](double v) { options.seed = static_cast<uint64_t>(v); }}},
    };

    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        auto setting = settings.find(argument);
        if (setting != settings.end()) {
            if (i + 1 >= argc) return usageError(argument + " needs a value");
            std::string text = argv[++i];
            auto value = number(text);
            if (!value || !setting->second.fits(*value)) {
                return usageError("invalid value for " + argument + ": " + text);
            }
            setting->second.apply(*value);
        } else if (argument.size() > 1 && argument[0] == '-') {
            return usageError("unknown option " + argument);
        } else {
            operands.push_back(argument);
        }
    }
    if (operands.size() != 2) return usageError("KEYS and OUT.wav are needed");
    const std::string& keys = operands[0];
    const std::string& path = operands[1];
    for (char key : keys) {
        if (key != ' ' && !bwtest::dtmfFrequencies(key)) {
            return usageError(std::string("not a keypad key: '") + key + "'");
        }
    }

    bwtest::DtmfSynth synth(options);
    std::string error;
    if (!writeRecording(path, synth.render(keys), error)) {
        std::fprintf(stderr, "sensing-tones: %s: cannot write (%s)\n", path.c_str(), error.c_str());
        return 2;
    }
    return 0;
}
