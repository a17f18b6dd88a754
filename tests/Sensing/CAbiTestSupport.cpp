/*
 * C-callable helpers, backed by file-scope state. cabi_setUp must come first: it makes a temporary
 * directory, a Context configured with it, a UTC default time zone and a pinned wall clock.
 * cabi_tearDown undoes this in order: it cancels any stop timer, drops the log and console
 * captures, releases the context, and then deletes the directory. Every string handed back to C
 * lives in a namespace-scope std::string or deque, so the returned pointer stays valid after the
 * call returns.
 */
#include "tests/Sensing/CAbiTestSupport.h"

#include <sndfile.h>
#include <unicode/timezone.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/alsa/AlsaAudioInput.h"
#include "platform/context/Context.h"
#include "platform/core/Console.h"
#include "platform/core/Date.h"
#include "platform/core/RunLoop.h"
#include "platform/foundation/Pasteboard.h"
#include "tools/ToneSynth.h"

namespace {
std::string directory;
std::unique_ptr<platform::Context> context;
// A deque is used because push_back keeps earlier elements at their addresses, so every pointer
// returned by cabi_path stays valid. The deque is never cleared.
std::deque<std::string> paths;
std::shared_ptr<platform::Timer> stopTimer;
std::unique_ptr<platform::OutputCapture> systemLog;
// Each getter overwrites its own buffer, so a pointer it returned is valid only until the next
// call of that same getter.
std::string logText;
std::string deviceName;
std::unique_ptr<platform::OutputCapture> console;
std::string consoleText;
std::string pasteboardText;
}  // namespace

extern "C" {

void cabi_setUp(void) {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/sensing-c-test-XXXXXX";
    directory = mkdtemp(pattern);
    context = std::make_unique<platform::Context>(platform::Context::Configuration{directory, {}});
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    // Pins the wall clock to a fixed instant so dates in the output repeat from run to run.
    platform::WallClock::pin(platform::dateFromSecondsSince1970(1554867296.789));
}

void cabi_tearDown(void) {
    // The stop timer is invalidated before the context goes away. The directory is removed last,
    // after everything that may write into it.
    cabi_cancelStop();
    systemLog.reset();
    console.reset();
    context.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during tear-down.
    std::filesystem::remove_all(directory, ignored);
}

const char* cabi_path(const char* name) {
    paths.push_back((std::filesystem::path(directory) / name).string());
    return paths.back().c_str();
}

int cabi_writeRecordingOfKeys(const char* path, const char* keys, int sampleRate, int channels,
                              CabiFormat format) {
    tools::ToneOptions options;
    options.sampleRate = sampleRate;
    options.snrDb = 25;
    options.leadingMs = 300;
    std::vector<int16_t> mono = tools::ToneSynth(options).render(keys);
    std::vector<int16_t> samples;
    // Interleaves by repeating each mono sample once per channel. With 2 channels, [a,b] becomes
    // [a,a,b,b]. That makes the item count frames × channels, which is what sf_write_short
    // expects.
    for (int16_t sample : mono) samples.insert(samples.end(), size_t(channels), sample);
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    // Only the file's container and encoding differ. libsndfile converts the 16-bit samples into
    // the chosen encoding on write.
    switch (format) {
        case CABI_WAV_PCM16:
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            break;
        case CABI_WAV_PCM_U8:
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
            break;
        case CABI_WAV_FLOAT:
            info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
            break;
        case CABI_AIFF_PCM16:
            info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
            break;
    }
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (!file) return 0;
    sf_count_t written = sf_write_short(file, samples.data(), sf_count_t(samples.size()));
    // Returns 1 only when every item was written and the close succeeded; otherwise it returns 0.
    return sf_close(file) == 0 && written == sf_count_t(samples.size());
}

void cabi_post(void (*block)(void*), void* context) {
    // The function pointer and context are captured by value. The block runs later, when the
    // calling thread's loop handles it, not during cabi_post.
    platform::RunLoop::current().dispatch([block, context] { block(context); });
}

void cabi_stopAfter(double seconds) {
    // Any pending stop is cancelled first, so only the latest request can stop the loop.
    cabi_cancelStop();
    stopTimer = platform::Timer::scheduled(
        seconds, false, [](platform::Timer&) { platform::RunLoop::current().stop(); },
        platform::kCommonRunLoopModes);
}

void cabi_cancelStop(void) {
    if (stopTimer) stopTimer->invalidate();
    stopTimer.reset();
}

double cabi_now(void) { return platform::RunLoop::current().now(); }

int cabi_isVirtualClock(void) { return platform::RunLoop::current().isVirtual(); }

void cabi_captureSystemLog(void) {
    systemLog =
        std::make_unique<platform::OutputCapture>(platform::OutputCapture::Target::SystemLog);
}

const char* cabi_systemLog(void) {
    logText = systemLog ? systemLog->text() : std::string();
    return logText.c_str();
}

void cabi_captureConsole(void) { console = std::make_unique<platform::OutputCapture>(); }

const char* cabi_console(void) {
    consoleText = console ? console->text() : std::string();
    return consoleText.c_str();
}

void cabi_releaseConsole(void) { console.reset(); }

const char* cabi_pasteboardText(void) {
    pasteboardText = platform::Pasteboard::general().string().value_or("");
    return pasteboardText.c_str();
}

const char* cabi_captureDeviceName(void) {
    // dynamic_cast yields null when the context's audio input is not the ALSA backend, and then
    // the function returns "".
    auto* device = dynamic_cast<platform::AlsaAudioBackend*>(context->audioInput().get());
    deviceName = device ? device->settings().device : std::string();
    return deviceName.c_str();
}

}  // extern "C"
