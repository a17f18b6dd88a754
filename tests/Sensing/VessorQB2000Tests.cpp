/*
 * Drives the tester device class through its lifecycle and its key protocol on the run loop, with
 * no real audio. hear() appends keys straight into the decoder's detect buffer and marks it
 * changed. runFor() then lets the loop run, so the poll timer hands those keys to the tester; the
 * timer fires every detect interval, 0.25 s by default. Events, status changes and answers are
 * caught by a Recorder or, where order matters, by a Trace. Each test or table case builds a fresh
 * tester and disposes it at the end, so its timers cannot fire into a later case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Sensing/devices/VessorQB2000.h"
#include "platform/core/RunLoop.h"
#include "tests/Sensing/SensingTestSupport.h"

namespace sensingtest {
namespace {

using namespace sensing;
using Code = DeviceReturnCode;

// Fixture that owns one tester and the Recorder its callbacks write to; tester_ is kept so
// TearDown can dispose whatever a test left running.
class VessorQB2000Test : public SensingTest {
protected:
    void SetUp() override {
        SensingTest::SetUp();  // the microphone hears silence; keys are handed in directly
        // A fresh Recorder for each test; table tests replace it again before each case's
        // makeRunning, so each case's callbacks write only to its own record.
        recorder_ = std::make_shared<Recorder>();
    }
    void TearDown() override {
        // Disposing invalidates every timer the tester scheduled.
        if (tester_) tester_->dispose({});
        // A test that already reset tester_ skips the dispose and this reset.
        tester_.reset();
        SensingTest::TearDown();
    }

    // Creates a tester with an empty name, wires its status and event callbacks to recorder_, and
    // initializes it with the given options or the defaults; the success answer from initialize is
    // then cleared, so tests count only later events, while statuses stay as recorded.
    std::shared_ptr<VessorQB2000> makeReady(const std::optional<Options>& options = std::nullopt) {
        tester_ = VessorQB2000::create("VessorQB2000", "");
        tester_->setNotifyStatus(recorder_->statusAction());
        tester_->initialize(recorder_->eventAction(), options);
        recorder_->events.clear();
        return tester_;
    }

    // A successful start sends no event (StartThenStartAgainIsAlreadyRunning checks this), so
    // events stay empty until a poll hands over keys.
    std::shared_ptr<VessorQB2000> makeRunning(
        const std::optional<Options>& options = std::nullopt) {
        makeReady(options);
        tester_->start(recorder_->eventAction());
        return tester_;
    }

    // As if the decoder had appended these keys since the last poll.
    static void hear(VessorQB2000& tester, const std::string& keys) {
        // Writes into the decoder's own record state, bypassing the microphone that SetUp leaves
        // silent.
        auto& state = tester.decoder()->recordState();
        // Appends to what is already there, so keys heard twice before one poll are read as one
        // string; strcat needs room in the buffer for the keys and the terminating NUL.
        std::strcat(state.detectBuffer.get(), keys.c_str());
        // Marks the buffer for the next poll, which empties it and clears this flag again
        // (KeysWaitForTheNextPollAndAreHandledInOneTick checks both).
        state.bufferChanged = true;
    }

    // The value field of each recorded event, in arrival order, taken through Recorder::valueOf so
    // it can be compared with the plain texts the tester reports.
    std::vector<std::string> values() const {
        std::vector<std::string> result;
        for (const auto& event : recorder_->events) result.push_back(Recorder::valueOf(event.text));
        return result;
    }

    std::shared_ptr<Recorder> recorder_;
    std::shared_ptr<VessorQB2000> tester_;
};

// One sequence of status changes, callbacks and notes, each with what the
// tester showed at that moment, so that the order of the effects is visible.
struct Trace : std::enable_shared_from_this<Trace> {
    // Weak, because the tester keeps the actions and the actions keep the trace; a strong pointer
    // back would keep both alive after a case ends.
    std::weak_ptr<VessorQB2000> tester;
    std::vector<std::string> entries;

    void note(const std::string& what) {
        // Indexed by the numeric value of qbstatus(), so the names must stay in the same order as
        // the status enumerators.
        static const char* const kStates[] = {"unknown",  "neutral",   "preparing", "waiting",
                                              "starting", "fstheader", "fstdata",   "sndheader",
                                              "snddata",  "trdheader", "trddata",   "ending"};
        // note() must only run while the tester lives; after it is destroyed, lock() gives null
        // and the next line would use it.
        auto seen = tester.lock();
        // decoder() is empty before initialize, so it is tested before asking whether it records.
        const bool recording = seen->decoder() && seen->decoder()->isRecording();
        entries.push_back(what + " | " + kStates[static_cast<int>(seen->qbstatus())] +
                          (recording ? ", recording" : ", not recording") +
                          (seen->detectTimer() ? ", polling" : ", not polling"));
    }
    std::function<void(DeviceStatus)> statusAction() {
        // Each action captures the trace through shared_from_this, so the trace lives as long as
        // the tester keeps the action; the trace must therefore already be owned by a shared_ptr
        // when an action is made.
        return [self = shared_from_this()](DeviceStatus status) {
            self->note("status " + std::to_string(rawValue(status)));
        };
    }
    std::function<void(Code, const std::string&)> eventAction(const std::string& name) {
        // The event text is ignored; only the callback's name and the raw code go into the entry.
        return [self = shared_from_this(), name](Code code, const std::string&) {
            self->note(name + " " + std::to_string(rawValue(code)));
        };
    }
    std::function<void(Code)> codeAction(const std::string& name) {
        return [self = shared_from_this(), name](Code code) {
            self->note(name + " " + std::to_string(rawValue(code)));
        };
    }
};

// Each entry records what the tester showed at a status change, a callback or an explicit note, so
// every expected sequence pins down the order of the effects and the state seen at each one.
TEST_F(VessorQB2000Test, StatusChangesCallbacksAndStateComeInOrder) {
    using Steps = std::function<void(VessorQB2000&, Trace&)>;
    // Setup helpers that clear the entries afterwards, so a case's sequence starts with its own
    // step.
    const auto ready = [](VessorQB2000& tester, Trace& trace) {
        tester.initialize({}, std::nullopt);
        trace.entries.clear();
    };
    // The start callback stays attached, so the last two cases see the reading's events under the
    // name start.
    const auto running = [&](VessorQB2000& tester, Trace& trace) {
        tester.initialize({}, std::nullopt);
        tester.start(trace.eventAction("start"));
        trace.entries.clear();
    };
    struct Case {
        const char* what;
        Steps steps;
        std::vector<std::string> sequence;
    };
    const Case cases[] = {
        {"initialize",
         [](VessorQB2000& tester, Trace& trace) {
             tester.initialize(trace.eventAction("initialize"), std::nullopt);
         },
         {"status 5 | neutral, not recording, not polling",
          "initialize 0 | neutral, not recording, not polling"}},
        {"start: the status first, then the recording, then the poll timer",
         [&](VessorQB2000& tester, Trace& trace) {
             ready(tester, trace);
             tester.start(trace.eventAction("start"));
             // The status entry saw neither recording nor polling, and this note sees both, so
             // start notifies its status before it begins recording and starts the poll timer.
             trace.note("returned");
         },
         {"status 6 | neutral, not recording, not polling",
          "returned | neutral, recording, polling"}},
        {"stop",
         [&](VessorQB2000& tester, Trace& trace) {
             running(tester, trace);
             // The status is notified only after recording and polling have ended, and the stop
             // callback comes last.
             tester.stop(trace.codeAction("stop"));
         },
         {"status 5 | neutral, not recording, not polling",
          "stop 0 | neutral, not recording, not polling"}},
        {"dispose",
         [&](VessorQB2000& tester, Trace& trace) {
             running(tester, trace);
             // Like stop, dispose has already ended recording and polling when it notifies its
             // status, and its callback comes after that.
             tester.dispose(trace.codeAction("dispose"));
         },
         {"status 1 | neutral, not recording, not polling",
          "dispose 0 | neutral, not recording, not polling"}},
        {"a reading: each event after its state",
         [&](VessorQB2000& tester, Trace& trace) {
             running(tester, trace);
             hear(tester, "ABCA0A1A5B");
             // One poll at 0.25 s handles every key; each event's entry already shows the state
             // that event announces, and the reading event sees neutral.
             runFor(0.25);
         },
         {"start 22 | preparing, recording, polling", "start 23 | waiting, recording, polling",
          "start 24 | starting, recording, polling", "start 4 | neutral, recording, polling"}},
        {"a phase time-out: neutral before the cancel event",
         [&](VessorQB2000& tester, Trace& trace) {
             running(tester, trace);
             hear(tester, "A");
             // 0.25 s for the poll that hands over the A, then the default 7 s preparing timeout;
             // qbstatus is back to neutral before the cancel event is delivered.
             runFor(0.25 + 7);
         },
         {"start 22 | preparing, recording, polling", "start 11 | neutral, recording, polling"}},
    };
    for (const auto& c : cases) {
        // A fresh tester per case with only the trace attached; the dispose below ends its timers
        // before the next case starts.
        auto tester = VessorQB2000::create("VessorQB2000", "");
        auto trace = std::make_shared<Trace>();
        trace->tester = tester;
        tester->setNotifyStatus(trace->statusAction());
        c.steps(*tester, *trace);
        EXPECT_EQ(trace->entries, c.sequence) << c.what;
        tester->dispose({});
    }
}

// A starts a reading, then B and C move it on, and each digit follows an A; at the closing B the
// three digits form the value, the first before the point, so A0 A1 A5 B gives 0.15.
TEST_F(VessorQB2000Test, ToneProtocolTurnsKeysIntoEvents) {
    struct Case {
        const char* keys;
        std::vector<int64_t> codes;
        const char* lastValue;
        QB2000Status finalState;
    };
    // Keys before the first A, repeated letters and stray characters are passed over: BC5#A only
    // prepares, AACBB only reaches waiting, and a # inside the digits leaves 3.12. Three nines
    // report er02 after a C and er01 without one, and three eights report the over-limit text. A #
    // after C returns to neutral with no further event, and a reading cut short stays in the phase
    // it reached.
    const Case cases[] = {
        {"ABCA0A1A5B", {22, 23, 24, 4}, "0.15", QB2000Status::neutral},
        {"ABCA9A9A9B", {22, 23, 24, 26}, "measurement failed(er02)", QB2000Status::neutral},
        {"ABA9A9A9B", {22, 23, 27}, "measurement timeout(er01)", QB2000Status::neutral},
        {"ABA0A2A0B", {22, 23, 4}, "0.20", QB2000Status::neutral},
        {"ABCA8A8A8B",
         {22, 23, 24, 25},
         "measurement failed because of over limitation",
         QB2000Status::neutral},
        {"ABC#", {22, 23, 24}, "start measurement", QB2000Status::neutral},
        {"ABC#A", {22, 23, 24, 22}, "preparing before measurement start", QB2000Status::preparing},
        {"ABCA#3A1A2B", {22, 23, 24, 4}, "3.12", QB2000Status::neutral},
        {"ABCAxA", {22, 23, 24}, "start measurement", QB2000Status::fstheader},
        {"BC5#A", {22}, "preparing before measurement start", QB2000Status::preparing},
        {"AACBB", {22, 23}, "waiting for measurement start", QB2000Status::waiting},
        {"ABCA1A2", {22, 23, 24}, "start measurement", QB2000Status::snddata},
        {"ABCA1A2A3A", {22, 23, 24}, "start measurement", QB2000Status::trddata},
        {"ABCA1A2A3BABCA4A5A6B", {22, 23, 24, 4, 22, 23, 24, 4}, "4.56", QB2000Status::neutral},
    };
    for (const auto& c : cases) {
        // The new Recorder is set before makeRunning, so the codes compared belong to this case
        // alone.
        recorder_ = std::make_shared<Recorder>();
        makeRunning();
        hear(*tester_, c.keys);
        runFor(0.25);
        EXPECT_EQ(recorder_->eventCodes(), c.codes) << c.keys;
        // The last value is compared only when some event arrived.
        if (!recorder_->events.empty()) {
            EXPECT_EQ(values().back(), c.lastValue) << c.keys;
        }
        EXPECT_EQ(tester_->qbstatus(), c.finalState) << c.keys;
        // No key sequence moves the device status away from running; the protocol lives only in
        // qbstatus.
        EXPECT_EQ(tester_->status(), DeviceStatus::running) << c.keys;
        tester_->dispose({});
    }
}

// The event that opens a reading and the reading event differ in shape: only the reading carries a
// type field. After a complete reading, the first digits are cleared and er01 is false.
TEST_F(VessorQB2000Test, EventTextsAreExact) {
    makeRunning();
    hear(*tester_, "ABCA0A1A5B");
    runFor(0.25);
    ASSERT_EQ(recorder_->events.size(), 4u);
    const std::string now = "2019-04-10T12:34:57.039+09:00";
    EXPECT_EQ(
        recorder_->events[0].text,
        R"({ "timeDate" : ")" + now +
            R"(", "action" : "Start", "label" : "Measurement", "value" : "preparing before measurement start" })");
    EXPECT_EQ(
        recorder_->events[3].text,
        R"({ "timeDate" : ")" + now +
            R"(", "action" : "data", "label" : "BrAC", "value" : "0.15", "type" : "VessorQB2000" })");
    EXPECT_TRUE(tester_->fstdata().empty());
    EXPECT_FALSE(tester_->er01());
}

TEST_F(VessorQB2000Test, KeysWaitForTheNextPollAndAreHandledInOneTick) {
    makeRunning();
    runFor(0.1);
    hear(*tester_, "ABC");
    // 0.1 + 0.149 = 0.249 s after start, one millisecond short of the first poll, so the keys are
    // still waiting.
    runFor(0.149);
    EXPECT_TRUE(recorder_->events.empty());
    // At 0.25 s the poll handles all three keys in one tick, and leaves the buffer empty and its
    // changed flag cleared.
    runFor(0.001);
    EXPECT_EQ(recorder_->eventCodes(), (std::vector<int64_t>{22, 23, 24}));
    EXPECT_STREQ(tester_->decoder()->getDetectBuffer(), "");
    EXPECT_FALSE(tester_->decoder()->getBufferChanged());
}

// Every phase has its own timer: 7 s preparing, 11 s waiting, 10 s measurement. Expiry sends
// exactly one cancel event, returns to neutral and keeps the device running and polling.
TEST_F(VessorQB2000Test, EachPhaseTimesOut) {
    struct Case {
        const char* keys;
        double timeout;
        const char* value;
        // The expiry leaves the digits and er01 for the next "A" to clear.
        const char* fstdata;
        const char* snddata;
        bool er01;
    };
    // ABA4A7A puts digits after B without a C, so it still runs under the 11 s waiting timeout.
    const Case cases[] = {
        {"A", 7.0, "measurement canceled(in preparing)", "", "", false},
        {"AB", 11.0, "measurement canceled(in waiting)", "", "", false},
        {"ABC", 10.0, "measurement canceled(in measurement)", "", "", false},
        {"ABCA1A", 10.0, "measurement canceled(in measurement)", "1", "", false},
        {"ABA4A7A", 11.0, "measurement canceled(in waiting)", "4", "7", true},
    };
    for (const auto& c : cases) {
        recorder_ = std::make_shared<Recorder>();
        makeRunning();
        hear(*tester_, c.keys);
        // The phase timer starts at the poll that hands over the keys, so the timeout is measured
        // from here.
        runFor(0.25);
        size_t before = recorder_->events.size();
        // One millisecond before the timeout nothing has arrived, and one millisecond after it
        // exactly one event has.
        runFor(c.timeout - 0.001);
        EXPECT_EQ(recorder_->events.size(), before) << c.keys;
        runFor(0.002);
        ASSERT_EQ(recorder_->events.size(), before + 1) << c.keys;
        const auto& last = recorder_->events.back();
        EXPECT_EQ(last.code, Code::measurementCanceled);
        EXPECT_EQ(Recorder::valueOf(last.text), c.value);
        EXPECT_NE(last.text.find(R"("action" : "Initialize", "label" : "Measurement")"),
                  std::string::npos);
        EXPECT_EQ(tester_->qbstatus(), QB2000Status::neutral);
        EXPECT_EQ(tester_->fstdata(), c.fstdata) << c.keys;
        EXPECT_EQ(tester_->snddata(), c.snddata) << c.keys;
        EXPECT_EQ(tester_->er01(), c.er01) << c.keys;
        EXPECT_EQ(tester_->status(), DeviceStatus::running);
        EXPECT_TRUE(tester_->detectTimer());
        tester_->dispose({});
    }
}

TEST_F(VessorQB2000Test, AfterACancelTheNextAStartsAgain) {
    makeRunning();
    hear(*tester_, "ABCA4");
    // The 0.25 s poll plus the default 10 s measurement timeout, so the cancel has arrived before
    // the next A.
    runFor(0.25 + 10);
    hear(*tester_, "A");
    runFor(0.25);
    EXPECT_EQ(recorder_->eventCodes(), (std::vector<int64_t>{22, 23, 24, 11, 22}));
    // The digits of the cancelled reading are cleared by the new "A".
    EXPECT_TRUE(tester_->fstdata().empty());
}

TEST_F(VessorQB2000Test, AReadingEndsItsTimers) {
    makeRunning();
    hear(*tester_, "ABCA0A1A5B");
    runFor(0.25);
    EXPECT_FALSE(tester_->preparingTimer());
    EXPECT_FALSE(tester_->waitingTimer());
    EXPECT_FALSE(tester_->measurementTimer());
    // 30 s is longer than every default phase timeout, so any timer left behind would have shown
    // up as an extra event.
    runFor(30);
    EXPECT_EQ(recorder_->eventCodes(), (std::vector<int64_t>{22, 23, 24, 4}));
}

TEST_F(VessorQB2000Test, TimeoutReadingWithoutCCancelsNothingLater) {
    makeRunning();
    hear(*tester_, "ABA9A9A9B");
    runFor(0.25);
    // A reading of nines without a C clears the waiting timer, unlike the ordinary reading in the
    // next test.
    EXPECT_FALSE(tester_->waitingTimer());
    runFor(30);
    EXPECT_EQ(recorder_->eventCodes(), (std::vector<int64_t>{22, 23, 27}));
}

TEST_F(VessorQB2000Test, OrdinaryReadingWithoutCLeavesTheWaitingTimer) {
    makeRunning();
    hear(*tester_, "ABA0A2A0B");
    runFor(0.25);
    EXPECT_EQ(values().back(), "0.20");
    EXPECT_TRUE(tester_->waitingTimer());
    // The waiting timer was set at the poll 11 s earlier, so it now cancels, after the reading has
    // already been reported.
    runFor(11);
    EXPECT_EQ(recorder_->eventCodes(), (std::vector<int64_t>{22, 23, 4, 11}));
    EXPECT_EQ(values().back(), "measurement canceled(in waiting)");
}

TEST_F(VessorQB2000Test, HashCancelsEveryPhaseTimerSilently) {
    makeRunning();
    hear(*tester_, "ABC#");
    runFor(0.25);
    EXPECT_FALSE(tester_->measurementTimer());
    // Longer than any phase timeout, so a timer left by # would have produced a cancel event by
    // now.
    runFor(30);
    EXPECT_EQ(recorder_->eventCodes(), (std::vector<int64_t>{22, 23, 24}));
}

// Options are read only as a whole decimal number: an optional sign, digits with an optional point
// on either side, and an optional exponent. Any other text leaves the default; a number out of the
// double range becomes infinity or 0.
TEST_F(VessorQB2000Test, OptionsSetIntervalsOnlyFromWholeDecimals) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // Beyond the range of a double, a number is infinity when too large and 0 when too small.
    const std::string zeros(400, '0');
    struct Case {
        std::string text;
        std::optional<double> seconds;
    };
    // 1.8e308 is above the largest double (about 1.797e308) and 0.00001e315 is 1e310, so both
    // overflow. 100000e-330 is 1e-325, below the smallest subnormal (about 4.9e-324), so it gives
    // 0, while 1e-310 is subnormal but can be held, so it is kept. Spaces, units, a comma, hex,
    // words and a bare point or exponent are all rejected.
    const Case cases[] = {
        {"0.5", 0.5},
        {"3", 3.0},
        {"+2", 2.0},
        {"-1.5", -1.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e1", 10.0},
        {"2.5E-1", 0.25},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5s", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"1e", std::nullopt},
        {"1,5", std::nullopt},
        {"--1", std::nullopt},
        {"1e400", kInfinity},
        {"-1e400", -kInfinity},
        {"1.8e308", kInfinity},
        {"0.00001e315", kInfinity},
        {"1e99999999999999999999", kInfinity},
        {"1e-400", 0.0},
        {"-1e-400", 0.0},
        {"100000e-330", 0.0},
        {"1e-99999999999999999999", 0.0},
        {"1e-310", 1e-310},
        {"0e99999", 0.0},
        {"1e400 ", std::nullopt},
        {"infinity", std::nullopt},
        // The place of the first significant digit counts, not the exponent alone.
        {"1" + zeros, kInfinity},
        {"1" + zeros + "e-5", kInfinity},
        {"0." + zeros + "1", 0.0},
        {"0." + zeros + "1e5", 0.0},
    };
    for (const auto& c : cases) {
        auto tester = VessorQB2000::create("VessorQB2000", "");
        tester->initialize({}, Options{{"preparingTimeout", c.text}, {"rawmode", "true"}});
        // A rejected text leaves the default preparing timeout of 7 s, so a case without seconds
        // is compared with 7.0.
        EXPECT_EQ(tester->preparingTimeout(), c.seconds.value_or(7.0)) << '"' << c.text << '"';
    }
    auto tester = VessorQB2000::create("VessorQB2000", "");
    tester->initialize({}, Options{{"detectInterval", "0.5"},
                                   {"preparingTimeout", "1"},
                                   {"waitingTimeout", "2"},
                                   {"measurementTimeout", "3"},
                                   {"scanTimeout", "9"}});
    EXPECT_EQ(tester->detectInterval(), 0.5);
    EXPECT_EQ(tester->preparingTimeout(), 1.0);
    EXPECT_EQ(tester->waitingTimeout(), 2.0);
    EXPECT_EQ(tester->measurementTimeout(), 3.0);
    // With no options, every interval keeps its default: a 0.25 s poll, 11 s waiting and 10 s
    // measurement, and 7 s preparing as the table shows.
    auto defaults = VessorQB2000::create("VessorQB2000", "");
    defaults->initialize({}, Options{});
    EXPECT_EQ(defaults->detectInterval(), 0.25);
    EXPECT_EQ(defaults->waitingTimeout(), 11.0);
    EXPECT_EQ(defaults->measurementTimeout(), 10.0);
}

TEST_F(VessorQB2000Test, DetectIntervalSetsThePollPeriod) {
    makeRunning(Options{{"detectInterval", "0.5"}});
    ASSERT_TRUE(tester_->detectTimer());
    EXPECT_EQ(tester_->detectTimer()->timeInterval(), 0.5);
    hear(*tester_, "A");
    // 0.49 s is short of the first 0.5 s poll, and 0.01 s more reaches it.
    runFor(0.49);
    EXPECT_TRUE(recorder_->events.empty());
    runFor(0.01);
    EXPECT_EQ(recorder_->eventCodes(), std::vector<int64_t>{22});
}

TEST_F(VessorQB2000Test, ShorterPhaseTimeoutsFromOptions) {
    makeRunning(Options{{"preparingTimeout", "3"}});
    hear(*tester_, "A");
    // One poll, plus the 3 s preparing timeout from the options in place of the 7 s default.
    runFor(0.25 + 3);
    EXPECT_EQ(recorder_->eventCodes(), (std::vector<int64_t>{22, 11}));
}

TEST_F(VessorQB2000Test, InitializeDuringAMeasurementIsRefusedButTakesTheOptions) {
    makeRunning();
    hear(*tester_, "AB");
    runFor(0.25);
    auto decoder = tester_->decoder();
    auto answer = std::make_shared<Recorder>();
    // Initialize during a reading is answered with inProgress, yet the new waiting timeout is
    // kept; the decoder is not replaced and the status stays running.
    tester_->initialize(answer->eventAction(), Options{{"waitingTimeout", "4"}});
    ASSERT_EQ(answer->events.size(), 1u);
    EXPECT_EQ(answer->events[0].code, Code::inProgress);
    EXPECT_EQ(
        answer->events[0].text,
        R"({ "timeDate" : "2019-04-10T12:34:57.039+09:00", "action" : "Start", "label" : "StatusCheck", "value" : "measurement is in progress" })");
    EXPECT_EQ(tester_->waitingTimeout(), 4.0);
    EXPECT_EQ(tester_->decoder(), decoder);
    EXPECT_EQ(tester_->status(), DeviceStatus::running);
}

TEST_F(VessorQB2000Test, InitializeAnswersWithTheDeviceText) {
    // The second argument to create is the name that the answer text of initialize reports.
    tester_ = VessorQB2000::create("VessorQB2000", "front");
    EXPECT_EQ(tester_->status(), DeviceStatus::unInitialized);
    EXPECT_FALSE(tester_->decoder());
    tester_->setNotifyStatus(recorder_->statusAction());
    tester_->initialize(recorder_->eventAction(), std::nullopt);
    ASSERT_EQ(recorder_->events.size(), 1u);
    EXPECT_EQ(recorder_->events[0].code, Code::success);
    EXPECT_EQ(recorder_->events[0].text, R"({ "type": "VessorQB2000", "name": "front" })");
    EXPECT_EQ(recorder_->statuses, std::vector<DeviceStatus>{DeviceStatus::ready});
    EXPECT_TRUE(tester_->decoder());
}

// start, stop and dispose each answer from the status alone: a refused call reports its code,
// leaves the status unchanged and notifies nothing. The running and preRunning cases refuse start
// even though nothing was ever started.
TEST_F(VessorQB2000Test, RefusalsByStatusChangeNothing) {
    struct Case {
        DeviceStatus status;
        std::optional<Code> start;  // none: accepted
        const char* startValue;
        Code stop;
        Code dispose;
    };
    const Case cases[] = {
        {DeviceStatus::unknown, Code::failedToStart, "failedToStart", Code::failedToStop,
         Code::failedToDispose},
        {DeviceStatus::unInitialized, Code::notReady, "notReady", Code::notReady,
         Code::notInitialized},
        {DeviceStatus::scanning, Code::notReady, "notReady", Code::notReady, Code::inProgress},
        {DeviceStatus::connecting, Code::notReady, "notReady", Code::notReady, Code::inProgress},
        {DeviceStatus::disconnecting, Code::notReady, "notReady", Code::notReady, Code::inProgress},
        {DeviceStatus::ready, std::nullopt, "", Code::notRunning, Code::success},
        {DeviceStatus::running, Code::alreadyRunning, "alreadyRunning", Code::success,
         Code::success},
        {DeviceStatus::preRunning, Code::alreadyRunning, "alreadyRunning", Code::success,
         Code::success},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.status));
        auto tester = VessorQB2000::create("VessorQB2000", "");
        tester->initialize({}, std::nullopt);
        // Forces the status this case needs; the status recorder is attached only afterwards, so
        // it records just what start, stop and dispose cause.
        tester->setStatus(c.status);
        auto statuses = std::make_shared<Recorder>();
        tester->setNotifyStatus(statuses->statusAction());

        auto start = std::make_shared<Recorder>();
        tester->start(start->eventAction());
        if (c.start) {
            ASSERT_EQ(start->events.size(), 1u);
            EXPECT_EQ(start->events[0].code, *c.start);
            EXPECT_EQ(
                start->events[0].text,
                std::string(
                    R"({ "timeDate" : "2019-04-10T12:34:56.789+09:00", "action" : "Start", "label" : "StatusCheck", "value" : ")") +
                    c.startValue + R"(" })");
            EXPECT_EQ(tester->status(), c.status);
            EXPECT_FALSE(tester->detectTimer());
        } else {
            EXPECT_TRUE(start->events.empty());
            EXPECT_EQ(tester->status(), DeviceStatus::running);
            EXPECT_TRUE(tester->decoder()->isRecording());
            ASSERT_TRUE(tester->detectTimer());
            // Undo the accepted start and force the status back, so the stop below is checked from
            // the same status as in the other cases.
            tester->stop({});
            tester->setStatus(c.status);
        }
        statuses->statuses.clear();

        auto stop = std::make_shared<Recorder>();
        tester->stop(stop->codeAction());
        EXPECT_EQ(stop->codes, std::vector<Code>{c.stop});
        if (c.stop != Code::success) {
            EXPECT_EQ(tester->status(), c.status);
            EXPECT_TRUE(statuses->statuses.empty());
        } else {
            EXPECT_EQ(tester->status(), DeviceStatus::ready);
            EXPECT_EQ(statuses->statuses, std::vector<DeviceStatus>{DeviceStatus::ready});
        }
        // A successful stop moved the status to ready, so the case's status is forced again before
        // dispose.
        tester->setStatus(c.status);
        statuses->statuses.clear();

        auto dispose = std::make_shared<Recorder>();
        tester->dispose(dispose->codeAction());
        EXPECT_EQ(dispose->codes, std::vector<Code>{c.dispose});
        if (c.dispose != Code::success) {
            EXPECT_EQ(tester->status(), c.status);
            EXPECT_TRUE(statuses->statuses.empty());
        } else {
            EXPECT_EQ(tester->status(), DeviceStatus::unInitialized);
            EXPECT_EQ(statuses->statuses, std::vector<DeviceStatus>{DeviceStatus::unInitialized});
        }
    }
}

TEST_F(VessorQB2000Test, StartThenStartAgainIsAlreadyRunning) {
    makeRunning();
    EXPECT_TRUE(recorder_->events.empty());
    auto second = std::make_shared<Recorder>();
    // The second callback gets only the refusal; it does not replace the first.
    tester_->start(second->eventAction());
    ASSERT_EQ(second->events.size(), 1u);
    EXPECT_EQ(second->events[0].code, Code::alreadyRunning);
    // Events still go to the first start's callback.
    hear(*tester_, "A");
    runFor(0.25);
    EXPECT_EQ(recorder_->eventCodes(), std::vector<int64_t>{22});
    EXPECT_EQ(second->events.size(), 1u);
}

TEST_F(VessorQB2000Test, StopEndsPollingAndEveryTimer) {
    makeRunning();
    hear(*tester_, "AB");
    runFor(0.25);
    recorder_->statuses.clear();
    auto answer = std::make_shared<Recorder>();
    tester_->stop(answer->codeAction());
    EXPECT_EQ(answer->codes, std::vector<Code>{Code::success});
    EXPECT_EQ(recorder_->statuses, std::vector<DeviceStatus>{DeviceStatus::ready});
    EXPECT_FALSE(tester_->decoder()->isRecording());
    EXPECT_FALSE(tester_->detectTimer());
    EXPECT_FALSE(tester_->waitingTimer());
    // Stop leaves the protocol state as it was.
    EXPECT_EQ(tester_->qbstatus(), QB2000Status::waiting);
    // With no poll timer left, keys heard after stop never reach the protocol, even in 30 s.
    hear(*tester_, "C");
    runFor(30);
    EXPECT_EQ(recorder_->eventCodes(), (std::vector<int64_t>{22, 23}));
}

TEST_F(VessorQB2000Test, DisposeFromRunningReleasesTheInput) {
    makeRunning();
    hear(*tester_, "A5");
    runFor(0.25);
    // B is appended but never polled; dispose empties the buffer it sits in.
    hear(*tester_, "B");
    recorder_->statuses.clear();
    auto decoder = tester_->decoder();
    auto answer = std::make_shared<Recorder>();
    tester_->dispose(answer->codeAction());
    EXPECT_EQ(answer->codes, std::vector<Code>{Code::success});
    EXPECT_EQ(recorder_->statuses, std::vector<DeviceStatus>{DeviceStatus::unInitialized});
    EXPECT_EQ(tester_->status(), DeviceStatus::unInitialized);
    EXPECT_EQ(tester_->decoder(), decoder);
    EXPECT_FALSE(decoder->isRecording());
    EXPECT_STREQ(decoder->getDetectBuffer(), "");
    EXPECT_FALSE(tester_->detectTimer());
    EXPECT_FALSE(tester_->preparingTimer());
    runFor(30);
    EXPECT_EQ(recorder_->eventCodes(), std::vector<int64_t>{22});
    // Resetting here keeps TearDown from disposing the tester a second time.
    tester_.reset();
}

TEST_F(VessorQB2000Test, PollingPausesWhileTheLoopRunsAnotherMode) {
    makeRunning();
    hear(*tester_, "AB");
    // Running the loop for 2 s in the tracking mode fires no poll, so the keys heard stay in the
    // buffer.
    platform::RunLoop::main().runFor(2, "tracking");
    EXPECT_TRUE(recorder_->events.empty());
    // Appended to the waiting keys, so the next poll reads ABCA1 in one tick and stops at the
    // first digits.
    hear(*tester_, "CA1");
    runFor(0.25);
    EXPECT_EQ(recorder_->eventCodes(), (std::vector<int64_t>{22, 23, 24}));
    EXPECT_EQ(tester_->qbstatus(), QB2000Status::fstdata);
}

TEST_F(VessorQB2000Test, ThePollTimerKeepsARunningTesterAlive) {
    makeRunning();
    std::weak_ptr<VessorQB2000> weak = tester_;
    auto decoder = tester_->decoder();
    // While it runs, the tester outlives the fixture's pointer; stop lets it go, and one more loop
    // pass lets the weak pointer expire.
    tester_.reset();
    ASSERT_FALSE(weak.expired());
    auto& state = decoder->recordState();
    // hear() needs a reference to the tester, so the key is written through the kept decoder
    // instead.
    std::strcat(state.detectBuffer.get(), "A");
    state.bufferChanged = true;
    runFor(0.25);
    EXPECT_EQ(recorder_->eventCodes(), std::vector<int64_t>{22});
    weak.lock()->stop({});
    runFor(0.25);
    EXPECT_TRUE(weak.expired());
}

TEST_F(VessorQB2000Test, APhaseTimerDoesNotKeepTheTesterAlive) {
    makeRunning();
    // After an ordinary reading without "C" the waiting timer stays; a second
    // "B" schedules another, so stop only reaches the newer one.
    hear(*tester_, "ABA0A2A0BAB");
    runFor(0.25);
    tester_->stop({});
    std::weak_ptr<VessorQB2000> weak = tester_;
    tester_.reset();
    // The tester expires as soon as the last test pointer goes, so the waiting timer that stop did
    // not reach does not hold it; 12 s passes the 11 s waiting timeout, and no event arrives when
    // that timer fires.
    EXPECT_TRUE(weak.expired());
    size_t before = recorder_->events.size();
    runFor(12);
    EXPECT_EQ(recorder_->events.size(), before);
}

}  // namespace
}  // namespace sensingtest
