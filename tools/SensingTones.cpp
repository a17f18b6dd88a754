// sensing-tones: renders the DTMF keys a tester plays into a recording, 8 kHz
// 16-bit mono WAV, with the level, noise, detuning, twist and timing asked.

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "tools/ToneSynth.h"

namespace {

// The ranges and defaults printed here are repeated in the settings table of main, so changing one
// without the other makes the help disagree with what is accepted.
const char* const kUsage =
    "usage: sensing-tones [options] KEYS OUT.wav\n"
    "Renders the DTMF keys (0-9, A-D, *, #; a space is a pause of one tone and gap)\n"
    "into OUT.wav, 8000 Hz 16-bit mono.\n"
    "  --tone MS       length of each tone, 1 to 600000 (100)\n"
    "  --gap MS        silence after each tone, 0 to 600000 (100)\n"
    "  --level DBFS    level of the row tone against a full-scale sine, -120 to 20 (-10)\n"
    "  --snr DB        add white noise this far below the tones, -60 to 120 (no noise)\n"
    "  --offset PCT    detune both tones by this percentage, -50 to 50 (0)\n"
    "  --twist DB      column tone level minus row tone level, -40 to 40 (0)\n"
    "  --lead MS       silence before the first tone, 0 to 600000 (200)\n"
    "  --trail MS      silence after the last gap, 0 to 600000 (200)\n"
    "  --seed N        seed of the noise, a whole number (1)\n"
    "The whole recording lasts at most an hour.\n";

// Longer recordings would only exhaust memory; an hour is more than any test needs.
constexpr double kLongestRecordingMs = 3600 * 1000.0;

// Returns 2 so that main can return it directly; a failed write also exits with 2.
int usageError(const std::string& problem) {
    std::fprintf(stderr, "sensing-tones: %s (see --help)\n", problem.c_str());
    return 2;
}

// A plain decimal number, the whole text: no blanks, no hexadecimal, no infinity or NaN.
template <typename Number>
std::optional<Number> number(const std::string& text) {
    // std::from_chars skips no blanks and takes no leading '+', and the stop check rejects
    // trailing text such as "100ms". An out-of-range value comes back as an error. "inf" and "nan"
    // do parse as doubles, hence the isfinite check. For uint64_t a leading '-' fails.
    Number value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    return value;
}

// libsndfile leaves what it wrote before a failure; half a recording is worse than none.
void removePartialFile(const std::string& path) {
    // Only a regular file is unlinked, so a failed write to a device or FIFO leaves that node
    // alone. A path that was never created fails stat and is left as it is.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(path.c_str());
}

bool writeRecording(const std::string& path, const std::vector<int16_t>& samples,
                    std::string& error) {
    // For writing, libsndfile needs samplerate, channels and format set by the caller. 8000
    // matches the ToneOptions default sample rate, which main never changes.
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        // With a null handle, sf_strerror reports why the last sf_open failed.
        error = sf_strerror(nullptr);
        while (!error.empty() && (error.back() == '.' || error.back() == ' ')) error.pop_back();
        return false;
    }
    sf_count_t written =
        sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    // A short write is recorded, but the file is still closed below.
    if (written != static_cast<sf_count_t>(samples.size())) error = sf_strerror(file);
    // A close failure is reported only when nothing failed earlier, so the first cause is the one
    // printed.
    if (sf_close(file) != 0 && error.empty()) error = "cannot finish the file";
    if (!error.empty()) removePartialFile(path);
    return error.empty();
}

}  // namespace

int main(int argc, char** argv) {
    // The header's defaults are 0 ms of lead and trail; the tool uses 200 ms each, as its usage
    // says.
    tools::ToneOptions options;
    options.leadingMs = 200;
    options.trailingMs = 200;

    // Each option has an inclusive range, a unit for the error text, and a setter that writes into
    // options by reference.
    struct Setting {
        double lowest;
        double highest;
        const char* unit;
        std::function<void(double)> apply;
    };
    const std::map<std::string, Setting> settings = {
        {"--tone", {1, 600000, "milliseconds", [&](double v) { options.toneMs = v; }}},
        {"--gap", {0, 600000, "milliseconds", [&](double v) { options.gapMs = v; }}},
        {"--lead", {0, 600000, "milliseconds", [&](double v) { options.leadingMs = v; }}},
        {"--trail", {0, 600000, "milliseconds", [&](double v) { options.trailingMs = v; }}},
        {"--level", {-120, 20, "dB", [&](double v) { options.levelDbfs = v; }}},
        {"--snr", {-60, 120, "dB", [&](double v) { options.snrDb = v; }}},
        {"--twist", {-40, 40, "dB", [&](double v) { options.twistDb = v; }}},
        {"--offset", {-50, 50, "percent", [&](double v) { options.frequencyOffsetPercent = v; }}},
    };

    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // Help is handled where the loop reaches it, so an invalid option placed before --help
        // still fails first.
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        auto setting = settings.find(argument);
        // --seed is not in the table because it is a whole number whose only limit is the range of
        // uint64_t.
        if (setting != settings.end() || argument == "--seed") {
            // The value is always the next argument, even when it starts with '-', which is what
            // makes "--offset -5" work.
            if (i + 1 >= argc) return usageError(argument + " needs a value");
            std::string text = argv[++i];
            if (argument == "--seed") {
                auto seed = number<uint64_t>(text);
                if (!seed) {
                    return usageError("invalid value for --seed: " + text +
                                      " (a whole number from 0 to 18446744073709551615)");
                }
                options.seed = *seed;
                continue;
            }
            const Setting& range = setting->second;
            auto value = number<double>(text);
            // Both bounds are inclusive. For example, "--level 25" fails with "invalid value for
            // --level: 25 (dB from -120 to 20)".
            if (!value || *value < range.lowest || *value > range.highest) {
                char bounds[96];
                std::snprintf(bounds, sizeof bounds, " (%s from %g to %g)", range.unit,
                              range.lowest, range.highest);
                return usageError("invalid value for " + argument + ": " + text + bounds);
            }
            range.apply(*value);
        } else if (argument.size() > 1 && argument[0] == '-') {
            return usageError("unknown option " + argument);
        } else {
            operands.push_back(argument);
        }
    }
    // KEYS may be empty, which gives a recording of lead and trail silence only.
    if (operands.size() != 2) return usageError("KEYS and OUT.wav are needed");
    const std::string& keys = operands[0];
    const std::string& path = operands[1];
    if (path.empty()) return usageError("OUT.wav is an empty name");
    // render would silently skip a character that is not a key, so it is refused here instead.
    // Lowercase 'a' to 'd' are refused too.
    for (char key : keys) {
        if (key != ' ' && !tools::dtmfFrequencies(key)) {
            return usageError(std::string("not a keypad key: '") + key + "'");
        }
    }
    // Every key, and every pause, lasts a tone and a gap.
    double lengthMs = options.leadingMs + options.trailingMs +
                      static_cast<double>(keys.size()) * (options.toneMs + options.gapMs);
    // With the defaults, ten keys last 200 + 200 + 10 × 200 = 2400 ms. Each option is limited to
    // 600000 ms, but together they can exceed an hour. An hour at 8000 Hz is 28.8 million samples,
    // about 57.6 MB.
    if (lengthMs > kLongestRecordingMs) {
        char problem[96];
        std::snprintf(problem, sizeof problem, "the recording would last %.1f s, longer than %g s",
                      lengthMs / 1000, kLongestRecordingMs / 1000);
        return usageError(problem);
    }

    tools::ToneSynth synth(options);
    std::string error;
    if (!writeRecording(path, synth.render(keys), error)) {
        std::fprintf(stderr, "sensing-tones: %s: cannot write (%s)\n", path.c_str(), error.c_str());
        return 2;
    }
    return 0;
}
