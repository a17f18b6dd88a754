#include "tests/Sensing/CAbiTestSupport.h"

#include <unicode/timezone.h>

#include <filesystem>
#include <string>

#include "platform/audio/AudioInputQueue.h"
#include "platform/core/Date.h"
#include "platform/core/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/DtmfSynth.h"

namespace {
std::string directory;
}

extern "C" {

void cabi_setUp(void) {
    platform::RunLoop::main().useVirtualClock();
    char pattern[] = "/tmp/sensing-c-test-XXXXXX";
    directory = mkdtemp(pattern);
    platform::UserDefaults::setStandardPath(directory + "/defaults.json");
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    platform::WallClock::pin(platform::dateFromSecondsSince1970(1554867296.789));
}

void cabi_tearDown(void) {
    platform::setAudioInputBackend(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

void cabi_useRecordingOfKeys(const char* keys) {
    bwtest::DtmfOptions options;
    options.snrDb = 25;
    options.leadingMs = 300;
    auto source = std::make_shared<platform::MemoryAudioSource>(
        bwtest::DtmfSynth(options).render(keys), 8000);
    platform::setAudioInputBackend(std::make_shared<platform::ClockedAudioBackend>(source));
}

void cabi_runFor(double seconds) { platform::RunLoop::main().runFor(seconds); }

}  // extern "C"
