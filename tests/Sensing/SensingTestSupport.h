#pragma once
// Shared set-up for the library's tests: virtual time, a context of the test's
// own (user defaults file, audio input), a pinned wall clock in a known time zone, recorded audio
// in place of the microphone, and recorders for callbacks.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Sensing/DeviceTypes.h"
#include "platform/audio/MemoryAudioSource.h"
#include "platform/context/Context.h"

namespace sensingtest {

// 2019-04-10T03:34:56.789Z.
constexpr double kPinnedSeconds = 1554867296.789;

class SensingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The microphone hears these samples, then silence (only silence by default).
    void useRecording(std::vector<int16_t> samples);
    // The default zone of this process; restored after the test.
    static void setTimeZone(const std::string& id);
    // Zero resonator history and debounce state, as when the library has just loaded.
    static void resetSignalState();
    void runFor(double seconds);

    // The defaults and audio input of the test's own; current while the test runs.
    platform::Context& context() { return *context_; }

    std::filesystem::path directory_;
    std::unique_ptr<platform::Context> context_;
    std::shared_ptr<platform::MemoryAudioSource> source_;
};

struct Event {
    sensing::DeviceReturnCode code;
    std::string text;
};

// Collects callbacks; the functions it makes hold it, so it outlives the test's scope safely.
struct Recorder : std::enable_shared_from_this<Recorder> {
    std::vector<Event> events;
    std::vector<sensing::DeviceReturnCode> codes;
    std::vector<sensing::DeviceStatus> statuses;

    std::function<void(sensing::DeviceReturnCode, const std::string&)> eventAction();
    std::function<void(sensing::DeviceReturnCode)> codeAction();
    std::function<void(sensing::DeviceStatus)> statusAction();
    std::vector<int64_t> eventCodes() const;
    // The "value" member of an event text, or "" when it has none.
    static std::string valueOf(const std::string& text);
};

}  // namespace sensingtest
