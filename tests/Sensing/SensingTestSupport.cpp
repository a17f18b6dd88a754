/*
 * Gives each test its own run loop in virtual time, a temporary directory for its context, a
 * pinned wall clock in the Asia/Tokyo zone, and silent recorded audio in place of a live
 * microphone. TearDown undoes this: it drops the context, unpins the clock, restores the saved
 * zone and deletes the directory. Recorder hands out callbacks that append each code, event or
 * status they receive to its own vectors.
 */
#include "tests/Sensing/SensingTestSupport.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "Sensing/DTMFDecoder.h"
#include "platform/core/Date.h"
#include "platform/core/RunLoop.h"
#include "tests/support/DecoderState.h"

namespace sensingtest {

namespace {
// Holds the process's default zone from SetUp until TearDown adopts it back.
std::unique_ptr<icu::TimeZone> savedZone;
}

void SensingTest::SetUp() {
    platform::RunLoop::main().useVirtualClock();
    char pattern[] = "/tmp/sensing-test-XXXXXX";
    directory_ = mkdtemp(pattern);
    context_ =
        std::make_unique<platform::Context>(platform::Context::Configuration{directory_, {}});
    // Must run before setTimeZone, which replaces the default that is saved here.
    savedZone.reset(icu::TimeZone::createDefault());
    setTimeZone("Asia/Tokyo");
    platform::WallClock::pin(platform::dateFromSecondsSince1970(kPinnedSeconds));
    // Never the machine's own capture device: silence unless a test says otherwise.
    useRecording({});
    resetSignalState();
}

void SensingTest::TearDown() {
    context_.reset();
    platform::WallClock::unpin();
    if (savedZone) icu::TimeZone::adoptDefault(savedZone.release());
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(directory_, ignored);
}

void SensingTest::useRecording(std::vector<int16_t> samples) {
    source_ = std::make_shared<platform::MemoryAudioSource>(std::move(samples), 8000);
    // Needs context_ to exist already, which is why SetUp creates the context before its
    // useRecording call.
    context_->setAudioInput(std::make_shared<platform::ClockedAudioBackend>(source_));
}

void SensingTest::setTimeZone(const std::string& id) {
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

void SensingTest::resetSignalState() { bwtest::resetDecoderState(); }

void SensingTest::runFor(double seconds) { platform::RunLoop::main().runFor(seconds); }

std::function<void(sensing::DeviceReturnCode, const std::string&)> Recorder::eventAction() {
    // shared_from_this needs the Recorder to be owned by a shared_ptr already; each returned
    // callback keeps it alive.
    return [self = shared_from_this()](sensing::DeviceReturnCode code, const std::string& text) {
        self->events.push_back({code, text});
    };
}

std::function<void(sensing::DeviceReturnCode)> Recorder::codeAction() {
    return [self = shared_from_this()](sensing::DeviceReturnCode code) {
        self->codes.push_back(code);
    };
}

std::function<void(sensing::DeviceStatus)> Recorder::statusAction() {
    return [self = shared_from_this()](sensing::DeviceStatus status) {
        self->statuses.push_back(status);
    };
}

std::vector<int64_t> Recorder::eventCodes() const {
    std::vector<int64_t> codes;
    for (const auto& event : events) codes.push_back(sensing::rawValue(event.code));
    return codes;
}

std::string Recorder::valueOf(const std::string& text) {
    // With exceptions off, malformed text yields a discarded value: "[]" gives "", and "{
    // \"value\" : \"notReady\" }" gives "notReady".
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("value")) return "";
    return parsed["value"].get<std::string>();
}

}  // namespace sensingtest
