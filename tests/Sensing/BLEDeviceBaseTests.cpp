/*
 * Drives the Bluetooth LE tester through its C++ interface on a simulated central backend. The
 * tests cover initialization, scanning, choosing and connecting a peripheral, service discovery,
 * start, stop and dispose, lost links, and the release of the object. initialized() makes the
 * tester in tester_, which reports statuses and answers to recorder_, while backend_ scripts each
 * peripheral's advertising, connection and discovery. runFor() turns the run loop and moves the
 * pinned clock by the same seconds, so time-outs are checked to the tenth of a second. Cases that
 * need a clean slate replace backend_ and recorder_ and register the new backend with context()
 * before initializing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sensing/Messages.h"
#include "platform/core/Console.h"
#include "tests/Sensing/BLETestSupport.h"

namespace sensingtest {
namespace {

using namespace sensing;
using platform::bluetooth::BluetoothError;
using platform::bluetooth::CentralState;
using platform::bluetooth::PeripheralState;
using platform::bluetooth::SimulatedPeripheral;
using Code = DeviceReturnCode;
using Status = DeviceStatus;
using Statuses = std::vector<Status>;

// The pinned clock, in the pinned zone, at the start of a test; it moves on with the loop's.
constexpr const char* kStartTime = "2019-04-10T12:34:56.789+09:00";

// Texts stamped now: compare them with what arrived before the loop runs on.
std::string initText(const std::string& label, const std::string& value) {
    return bodyMessage(nowDate(), "Initialize", label, value);
}

std::string startText(const std::string& label, const std::string& value) {
    return bodyMessage(nowDate(), "Start", label, value);
}

// Builds the peripheral's text form as the nearest-candidate console line and the connection
// failure messages print it, with the state at the moment of printing.
std::string description(const char* identifier, const char* name, const char* state) {
    return std::string("<Peripheral: identifier = ") + identifier + ", name = " + name +
           ", state = " + state + ">";
}

class BLEDeviceBaseTest : public BLETest {
protected:
    // Initialised with a tester peripheral in range, run until it is ready.
    std::shared_ptr<TestBLETester> ready(
        SimulatedPeripheral script = testerPeripheral(kFirstText)) {
        backend_->addPeripheral(script);
        initialized();
        // Allows 3 s for the scan window, then the script's connection delay, then its discovery
        // delay twice, and expects the tester to be ready by then.
        runFor(3 + script.connectionDelay + 2 * script.discoveryDelay);
        EXPECT_EQ(tester_->status(), Status::ready);
        return tester_;
    }
    // start answers on a later turn, so runFor(0) is needed before the status reaches running.
    std::shared_ptr<TestBLETester> running(
        SimulatedPeripheral script = testerPeripheral(kFirstText)) {
        ready(script);
        tester_->start(recorder_->eventAction());
        runFor(0);
        EXPECT_EQ(tester_->status(), Status::running);
        return tester_;
    }
};

// --- Initialize and the manager ---

TEST_F(BLEDeviceBaseTest, OptionsSetTheTimeoutsFromTheNumberTheirTextStartsWith) {
    // Each time-out comes from the number its text starts with. "2.5 s" gives 2.5, "+1e1" gives
    // 10, "0x10" gives 16 and "inf" gives infinity, while "abc", "" and "nan" give 0 and "-1" is
    // kept. A missing key leaves that time-out at its default of 3.
    struct Case {
        std::optional<Options> options;
        double scan;
        double connect;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {Options{{"scanTimeout", "3"}, {"connectTimeout", "abc"}}, 3.0, 0.0},
        {Options{{"scanTimeout", "2.5 s"}, {"connectTimeout", "+1e1"}}, 2.5, 10.0},
        {Options{{"scanTimeout", " 4"}, {"connectTimeout", "-1"}}, 4.0, -1.0},
        {Options{{"scanTimeout", "0x10"}, {"connectTimeout", ""}}, 16.0, 0.0},
        {Options{{"scanTimeout", "inf"}, {"connectTimeout", "nan"}}, infinity, 0.0},
        // Keys it does not read change nothing.
        {Options{{"disconnectTimeout", "9"}, {"rawmode", "true"}}, 3.0, 3.0},
        {Options{}, 3.0, 3.0},
        {std::nullopt, 3.0, 3.0},
    };
    // With the adapter off, each initialization only sets values, so every case can share one
    // backend and nothing is answered.
    backend_->setState(CentralState::poweredOff);
    for (const auto& c : cases) {
        initialized("", c.options);
        EXPECT_EQ(tester_->scanTimeout(), c.scan);
        EXPECT_EQ(tester_->connectTimeout(), c.connect);
        // The central manager is made even while the adapter is off.
        EXPECT_NE(tester_->centralManager(), nullptr);
    }
    runFor(1);
    EXPECT_TRUE(recorder_->events.empty()) << "no answer while the adapter is off";
    EXPECT_TRUE(recorder_->statuses.empty());
}

TEST_F(BLEDeviceBaseTest, ManagerSetupMakesTheUUIDsAndTakesAnIdentifierFromTheName) {
    struct Case {
        const char* name;
        std::optional<std::string> identifier;
    };
    // A name that parses as a UUID becomes the identifier and is compared through uuidString(), so
    // the lowercase name must come back as kSecondText. An empty name or any other name gives no
    // identifier.
    const Case cases[] = {
        {"", std::nullopt},
        {kFirstText, kFirstText},
        {"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", kSecondText},
        {"VessorQB2000", std::nullopt},
    };
    backend_->setState(CentralState::poweredOff);
    for (const auto& c : cases) {
        initialized(c.name);
        ASSERT_TRUE(tester_->advertisingServiveUUID());
        EXPECT_EQ(tester_->advertisingServiveUUID()->uuidString(), "FFF0");
        EXPECT_EQ(tester_->serviceUUID()->uuidString(), kServiceText);
        EXPECT_EQ(tester_->charcteristicUUID()->uuidString(),
                  "6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
        ASSERT_EQ(tester_->peripheralUUID().has_value(), c.identifier.has_value()) << c.name;
        if (c.identifier) {
            EXPECT_EQ(tester_->peripheralUUID()->uuidString(), *c.identifier);
        }
    }
    // An empty name keeps the identifier a tester type remembered.
    tester_ = TestBLETester::create("");
    // An identifier set before managerSetup survives it when the name is empty.
    tester_->setPeripheralUUID(uuidOf(kThirdText));
    tester_->managerSetup();
    EXPECT_EQ(tester_->peripheralUUID(), uuidOf(kThirdText));
}

TEST_F(BLEDeviceBaseTest, NothingStartsUntilTheAdapterIsOn) {
    // The adapter stays off for 10 s, with no status, no scan, and a single power alert.
    backend_->setState(CentralState::poweredOff);
    backend_->addPeripheral(testerPeripheral(kFirstText));
    initialized();
    runFor(10);
    EXPECT_TRUE(recorder_->statuses.empty());
    EXPECT_FALSE(backend_->isScanning());
    EXPECT_EQ(backend_->powerAlerts(), 1);

    // Turning the adapter on starts the scan on the next turn, filtered by the advertised service
    // UUID alone.
    backend_->setState(CentralState::poweredOn);
    runFor(0);
    EXPECT_EQ(recorder_->statuses, Statuses{Status::scanning});
    ASSERT_EQ(backend_->scanFilters().size(), 1u);
    EXPECT_EQ(backend_->scanFilters()[0], std::vector{bluetoothUUID(kAdvertisedText)});
}

// --- Scan ---

TEST_F(BLEDeviceBaseTest, AScanWithoutResultsTimesOut) {
    // The scan window is 3 s. After 2.9 s nothing has been answered, and after 3.0 s the scan
    // fails.
    initialized();
    runFor(0);
    EXPECT_EQ(recorder_->statuses, Statuses{Status::scanning});
    EXPECT_TRUE(backend_->isScanning());
    runFor(2.9);
    EXPECT_TRUE(recorder_->events.empty());
    runFor(0.1);
    EXPECT_EQ(recorder_->statuses, (Statuses{Status::scanning, Status::unInitialized}));
    ASSERT_EQ(recorder_->events.size(), 1u);
    EXPECT_EQ(recorder_->events[0].code, Code::failedToConnect);
    // The stamp is the pinned start time plus the 3 s the loop has run.
    EXPECT_EQ(
        recorder_->events[0].text,
        R"({ "timeDate" : "2019-04-10T12:34:59.789+09:00", "action" : "Initialize", )"
        R"("label" : "ScanTimeOut", "body" : "{ \"value\" : \"failed to scan(0 result)\" }" })");
    EXPECT_FALSE(backend_->isScanning());
}

TEST_F(BLEDeviceBaseTest, TheStrongestSignalIsChosenAndTheFirstOfEquals) {
    const char* identifiers[] = {kFirstText, kSecondText, kThirdText};
    struct Case {
        std::vector<int> strengths;  // in order of discovery
        size_t chosen;
    };
    // The strongest, least negative signal wins, and a tie goes to the earlier discovery. In {-50,
    // -60, -50} the first -50 beats the third, and in {-70, -80, -65} the -65 wins.
    const Case cases[] = {
        {{-60, -50}, 1}, {{-50, -50}, 0}, {{-70, -80, -65}, 2}, {{-50, -60, -50}, 0}, {{-100}, 0},
    };
    for (const auto& c : cases) {
        // Each case starts with a fresh backend and recorder, so earlier peripherals and answers
        // do not carry over.
        backend_ = std::make_shared<platform::bluetooth::SimulatedCentralBackend>();
        context().setBluetoothCentral(backend_);
        recorder_ = std::make_shared<Recorder>();
        for (size_t i = 0; i < c.strengths.size(); ++i) {
            auto script = testerPeripheral(identifiers[i], c.strengths[i]);
            // Staggers advertising by 0, 0.5 and 1 s, so the discovery order follows the index.
            script.advertisingDelay = 0.5 * static_cast<double>(i);
            backend_->addPeripheral(script);
        }
        // Captures console writes from here on, so the single expected line is the
        // nearest-candidate report with the chosen signal.
        platform::OutputCapture console;
        initialized();
        runFor(3);
        const char* chosen = identifiers[c.chosen];
        ASSERT_EQ(tester_->peripherals().size(), c.strengths.size());
        EXPECT_EQ(
            console.writes(),
            std::vector<std::string>{"nearest: " + description(chosen, "Tester", "disconnected") +
                                     ", " + std::to_string(c.strengths[c.chosen])});
        for (size_t i = 0; i < c.strengths.size(); ++i) {
            // Only the chosen peripheral gets a connection attempt, though peripherals() lists
            // every one discovered.
            EXPECT_EQ(backend_->connectionAttempts(uuidOf(identifiers[i])), i == c.chosen ? 1 : 0);
        }
        // One more second lets the connection and discovery finish.
        runFor(1);
        EXPECT_EQ(recorder_->statuses,
                  (Statuses{Status::scanning, Status::connecting, Status::ready}));
        EXPECT_EQ(tester_->peripheral()->identifier(), uuidOf(chosen));
    }
}

TEST_F(BLEDeviceBaseTest, ALocalNameNarrowsTheCandidatesToThoseAdvertisingIt) {
    auto named = testerPeripheral(kFirstText, -70);
    auto other = testerPeripheral(kSecondText, -40);
    other.localName = "QB-BLE2";
    auto unnamed = testerPeripheral(kThirdText, -30);
    unnamed.localName.reset();
    for (const auto& script : {named, other, unnamed}) backend_->addPeripheral(script);

    // Without a local name every candidate counts, so the nameless one at -30 is chosen.
    initialized();
    runFor(3);
    EXPECT_EQ(tester_->peripherals().size(), 3u);
    EXPECT_EQ(tester_->peripheral()->identifier(), uuidOf(kThirdText));

    // With a name set, only peripherals advertising exactly that name remain. The one with a
    // longer name and the nameless one drop out, leaving the weaker -70.
    initialized("", std::nullopt, "QB-BLE");
    runFor(3);
    ASSERT_EQ(tester_->peripherals().size(), 1u);
    EXPECT_EQ(tester_->peripheral()->identifier(), uuidOf(kFirstText));
}

// --- Connection ---

TEST_F(BLEDeviceBaseTest, AFoundTesterIsReadyStartsStopsAndIsDisposedOf) {
    // The ready answer is a success whose text gives the peripheral's name and identifier as JSON.
    ready();
    EXPECT_EQ(recorder_->statuses, (Statuses{Status::scanning, Status::connecting, Status::ready}));
    ASSERT_EQ(recorder_->events.size(), 1u);
    EXPECT_EQ(recorder_->events[0].code, Code::success);
    EXPECT_EQ(recorder_->events[0].text,
              R"({ "name": "Tester", "uuid": "11111111-2222-3333-4444-555555555555" })");

    auto started = std::make_shared<Recorder>();
    tester_->start(started->eventAction());
    // start moves to preRunning at once and answers on a later turn, after notifications are
    // switched on.
    EXPECT_EQ(tester_->status(), Status::preRunning);
    EXPECT_TRUE(started->events.empty());
    runFor(0);
    ASSERT_EQ(started->events.size(), 1u);
    EXPECT_EQ(started->events[0].code, Code::success);
    EXPECT_EQ(started->events[0].text, startText("StartSensing", "succeeded"));
    EXPECT_TRUE(backend_->isNotifying(uuidOf(kFirstText), bluetoothUUID(kCharacteristicText)));

    // Values are read and dropped.
    EXPECT_EQ(backend_->notifyValue(uuidOf(kFirstText), bluetoothUUID(kCharacteristicText),
                                    platform::Bytes{1, 2, 3}),
              1);
    // The value reaches the characteristic but raises no new event for the start callback.
    runFor(0);
    EXPECT_EQ(started->events.size(), 1u);
    const auto& characteristic = tester_->peripheral()->services()[0]->characteristics()[0];
    EXPECT_EQ(characteristic->value(), (platform::Bytes{1, 2, 3}));

    auto stopped = std::make_shared<Recorder>();
    // stop answers on a later turn and switches notifications off.
    tester_->stop(stopped->codeAction());
    EXPECT_TRUE(stopped->codes.empty());
    runFor(0);
    EXPECT_EQ(stopped->codes, std::vector{Code::success});
    EXPECT_FALSE(backend_->isNotifying(uuidOf(kFirstText), bluetoothUUID(kCharacteristicText)));

    auto disposed = std::make_shared<Recorder>();
    // dispose answers on a later turn, once the link is closed.
    tester_->dispose(disposed->codeAction());
    EXPECT_TRUE(disposed->codes.empty());
    runFor(0);
    EXPECT_EQ(disposed->codes, std::vector{Code::success});
    EXPECT_EQ(backend_->connections(uuidOf(kFirstText)), 0);
    // The status callback saw the full round, with ready reported twice: after discovery and after
    // stop.
    EXPECT_EQ(recorder_->statuses,
              (Statuses{Status::scanning, Status::connecting, Status::ready, Status::preRunning,
                        Status::running, Status::ready, Status::unInitialized}));
    EXPECT_EQ(started->events.size(), 1u);
}

TEST_F(BLEDeviceBaseTest, ARememberedTesterIsConnectedWithoutAScan) {
    auto script = testerPeripheral(kFirstText);
    script.isKnown = true;
    script.name.reset();
    backend_->addPeripheral(script);
    // A name holding a known identifier skips the scan entirely, so no scan filter is ever set and
    // connecting is the first status.
    initialized("11111111-2222-3333-4444-555555555555");
    runFor(1);
    EXPECT_TRUE(backend_->scanFilters().empty());
    EXPECT_EQ(recorder_->statuses, (Statuses{Status::connecting, Status::ready}));
    ASSERT_EQ(recorder_->events.size(), 1u);
    // The peripheral has no name, so the answer's name is empty.
    EXPECT_EQ(recorder_->events[0].text,
              R"({ "name": "", "uuid": "11111111-2222-3333-4444-555555555555" })");

    // An identifier the adapter does not know is looked for by a scan.
    recorder_->statuses.clear();
    initialized(kSecondText);
    runFor(0);
    EXPECT_EQ(recorder_->statuses, Statuses{Status::scanning});
}

TEST_F(BLEDeviceBaseTest, AConnectionTimesOutAndItsAttemptIsCancelled) {
    struct Case {
        const char* name;  // an identifier: retrieved; "": scanned for
        std::string target;
        Statuses statuses;
    };
    // With an identifier, the connection begins at once; with an empty name, it begins after the 3
    // s scan. The failure text names the target differently: the identifier text after a
    // retrieval, and the peripheral description after a scan.
    const Case cases[] = {
        {"11111111-2222-3333-4444-555555555555",
         kFirstText,
         {Status::connecting, Status::unInitialized}},
        {"",
         description(kFirstText, "Tester", "connecting"),
         {Status::scanning, Status::connecting, Status::unInitialized}},
    };
    for (const auto& c : cases) {
        backend_ = std::make_shared<platform::bluetooth::SimulatedCentralBackend>();
        context().setBluetoothCentral(backend_);
        recorder_ = std::make_shared<Recorder>();
        auto script = testerPeripheral(kFirstText);
        script.isKnown = true;
        script.connection = SimulatedPeripheral::Connection::neverAnswers;
        backend_->addPeripheral(script);
        initialized(c.name);
        // Moves to the moment the connection attempt starts, from which the 3 s connection
        // time-out counts.
        runFor(c.name[0] ? 0 : 3);
        EXPECT_EQ(backend_->pendingConnections(uuidOf(kFirstText)), 1);
        runFor(2.9);
        EXPECT_TRUE(recorder_->events.empty());
        runFor(0.1);
        EXPECT_EQ(recorder_->statuses, c.statuses);
        ASSERT_EQ(recorder_->events.size(), 1u);
        EXPECT_EQ(recorder_->events[0].code, Code::failedToConnect);
        EXPECT_EQ(recorder_->events[0].text,
                  initText("ConnectionTimeOut", "failed to connect [" + c.target + "]"));
        // The time-out cancels the pending connection, and no second answer follows in the next 10
        // s.
        EXPECT_EQ(backend_->pendingConnections(uuidOf(kFirstText)), 0);
        runFor(10);
        EXPECT_EQ(recorder_->events.size(), 1u);
    }
}

TEST_F(BLEDeviceBaseTest, AConnectionAfterTheTimeOutIsIgnored) {
    auto script = testerPeripheral(kFirstText);
    // The connection would succeed after 5 s, which is past the 3 s connection time-out.
    script.connectionDelay = 5;
    backend_->addPeripheral(script);
    initialized();
    runFor(20);
    EXPECT_EQ(recorder_->statuses,
              (Statuses{Status::scanning, Status::connecting, Status::unInitialized}));
    // There is one answer only, from the time-out, and the late connection is not kept.
    EXPECT_EQ(recorder_->eventCodes(), std::vector<int64_t>{8});
    EXPECT_EQ(backend_->connections(uuidOf(kFirstText)), 0);

    // Were the central to report the connection all the same, the tester would not take it up.
    tester_->centralManagerDidConnectPeripheral(*tester_->centralManager(), tester_->peripheral());
    EXPECT_EQ(tester_->peripheral()->delegate(), nullptr);
    EXPECT_EQ(tester_->status(), Status::unInitialized);
}

TEST_F(BLEDeviceBaseTest, AFailedConnectionAnswersTwice) {
    auto script = testerPeripheral(kFirstText);
    // The connection fails 1 s after it begins, before the time-out.
    script.connection = SimulatedPeripheral::Connection::fails;
    script.connectionDelay = 1;
    backend_->addPeripheral(script);
    initialized();
    runFor(4);
    EXPECT_EQ(recorder_->statuses,
              (Statuses{Status::scanning, Status::connecting, Status::unInitialized}));
    const std::string target = description(kFirstText, "Tester", "disconnected");
    // A failed connection gives two failedToConnect answers: a plain text first, then the
    // Initialize message.
    ASSERT_EQ(recorder_->events.size(), 2u);
    EXPECT_EQ(recorder_->events[0].code, Code::failedToConnect);
    EXPECT_EQ(recorder_->events[0].text, "fail to connect [" + target + "]");
    EXPECT_EQ(recorder_->events[1].code, Code::failedToConnect);
    EXPECT_EQ(recorder_->events[1].text,
              initText("FailToConnect", "failed to connect [" + target + "]"));
    runFor(10);
    EXPECT_EQ(recorder_->events.size(), 2u) << "the connection time-out is off";
}

// --- Discovery ---

TEST_F(BLEDeviceBaseTest, DiscoveryThatFindsNothingLeavesTheTesterConnecting) {
    // Four ways discovery can come up empty: no services, only an unrelated service, a service
    // discovery error, or a characteristic discovery error. In each case the link stays open, the
    // status stays connecting and no answer comes within 20 s.
    const std::function<void(SimulatedPeripheral&)> scripts[] = {
        [](auto& p) { p.services.clear(); },
        [](auto& p) { p.services[0].uuid = bluetoothUUID("180F"); },
        [](auto& p) {
            p.serviceDiscoveryError = BluetoothError{3, "Discovery failed"};
        },
        [](auto& p) {
            p.characteristicDiscoveryError = BluetoothError{3, "Discovery failed"};
        },
    };
    for (const auto& script : scripts) {
        recorder_ = std::make_shared<Recorder>();
        auto peripheral = testerPeripheral(kFirstText);
        script(peripheral);
        backend_->addPeripheral(peripheral);
        initialized();
        runFor(20);
        EXPECT_EQ(recorder_->statuses, (Statuses{Status::scanning, Status::connecting}));
        EXPECT_TRUE(recorder_->events.empty());
        EXPECT_EQ(backend_->connections(uuidOf(kFirstText)), 1);
    }
}

TEST_F(BLEDeviceBaseTest, WithoutItsCharacteristicTheTesterIsReadyButStartGetsNoAnswer) {
    auto script = testerPeripheral(kFirstText);
    // The tester service holds only an unrelated characteristic.
    script.services[0].characteristics = {bluetoothUUID("2A19")};
    ready(script);
    EXPECT_EQ(recorder_->eventCodes(), std::vector<int64_t>{0});
    auto started = std::make_shared<Recorder>();
    tester_->start(started->eventAction());
    runFor(5);
    EXPECT_TRUE(started->events.empty());
    // start is accepted without an answer, and the status does not move to preRunning.
    EXPECT_EQ(tester_->status(), Status::ready);
}

// --- Refusals and dispose ---

TEST_F(BLEDeviceBaseTest, StartStopAndDisposeAnswerByStatus) {
    // Each answer comes inside the call; none: no answer at all.
    struct Case {
        Status status;
        std::optional<Code> start;
        std::string startValue;
        std::optional<Code> stop;
        std::optional<Code> dispose;
    };
    // Each row is applied to a fresh tester that was never initialized, so its forced status is
    // the only thing the three calls can go by.
    const Case cases[] = {
        {Status::unknown, Code::failedToStart, "failedToStart", Code::failedToStop,
         Code::failedToDispose},
        {Status::unInitialized, Code::notReady, "notReady", Code::notReady, Code::notInitialized},
        {Status::scanning, Code::notReady, "notReady", Code::notReady, Code::inProgress},
        {Status::connecting, Code::notReady, "notReady", Code::notReady, Code::inProgress},
        {Status::disconnecting, Code::notReady, "notReady", Code::notReady, Code::inProgress},
        // Accepted, but without a characteristic or a central manager nothing follows.
        {Status::ready, std::nullopt, "", Code::notRunning, std::nullopt},
        {Status::running, Code::alreadyRunning, "alreadyRunning", std::nullopt, std::nullopt},
        {Status::preRunning, Code::alreadyRunning, "alreadyRunning", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto tester = TestBLETester::create("");
        auto answers = std::make_shared<Recorder>();
        tester->setNotifyStatus(answers->statusAction());
        // setStatus reports nothing to the status callback, which is why statuses stays empty even
        // after runFor(1).
        tester->setStatus(c.status);
        tester->start(answers->eventAction());
        tester->stop(answers->codeAction());
        tester->dispose(answers->codeAction());
        if (c.start) {
            ASSERT_EQ(answers->events.size(), 1u);
            EXPECT_EQ(answers->events[0].code, *c.start);
            EXPECT_EQ(answers->events[0].text, startText("StatusCheck", c.startValue));
        } else {
            EXPECT_TRUE(answers->events.empty());
        }
        std::vector<Code> codes;
        if (c.stop) codes.push_back(*c.stop);
        if (c.dispose) codes.push_back(*c.dispose);
        EXPECT_EQ(answers->codes, codes) << rawValue(c.status);
        runFor(1);
        EXPECT_TRUE(answers->statuses.empty()) << rawValue(c.status);
        // Neither refusals nor silent acceptances change the forced status.
        EXPECT_EQ(tester->status(), c.status);
    }
}

TEST_F(BLEDeviceBaseTest, DisposeAnswersByWhatBecameOfThePeripheral) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        Code answer;
        Statuses statuses;  // after the arrangement
    };
    // Each case leaves the tester at a different stage before its status is forced to ready, so
    // dispose must look at the peripheral rather than the status. Only a connection still pending
    // is refused without a status change; the other cases drop to unInitialized.
    const Case cases[] = {
        {"no peripheral",
         [this] {
             backend_->setState(CentralState::poweredOff);
             initialized();
         },
         Code::notInitialized,
         {Status::unInitialized}},
        {"still scanning",
         [this] {
             initialized();
             runFor(1);
         },
         Code::notInitialized,
         {Status::unInitialized}},
        {"connecting",
         [this] {
             auto script = testerPeripheral(kFirstText);
             script.connection = SimulatedPeripheral::Connection::neverAnswers;
             backend_->addPeripheral(script);
             initialized();
             runFor(3);
         },
         Code::failedToDispose,
         {}},
        {"disconnected",
         [this] {
             auto script = testerPeripheral(kFirstText);
             script.connection = SimulatedPeripheral::Connection::fails;
             backend_->addPeripheral(script);
             initialized();
             runFor(3);
         },
         Code::notInitialized,
         {Status::unInitialized}},
    };
    for (const auto& c : cases) {
        backend_ = std::make_shared<platform::bluetooth::SimulatedCentralBackend>();
        context().setBluetoothCentral(backend_);
        c.arrange();
        // Only the statuses that come from dispose itself are compared.
        recorder_->statuses.clear();
        tester_->setStatus(Status::ready);
        auto disposed = std::make_shared<Recorder>();
        tester_->dispose(disposed->codeAction());
        // dispose answers inside the call in every case here.
        EXPECT_EQ(disposed->codes, std::vector{c.answer}) << c.what;
        EXPECT_EQ(recorder_->statuses, c.statuses) << c.what;
        // Whatever the stage, dispose leaves no scan running.
        EXPECT_FALSE(backend_->isScanning()) << c.what;
    }
}

// --- Links lost ---

TEST_F(BLEDeviceBaseTest, ALinkLostWithAnErrorReleasesTheTesterWithoutAnswering) {
    running();
    recorder_->statuses.clear();
    recorder_->events.clear();
    // A disconnection with an error while the tester is running.
    backend_->disconnectPeripheral(uuidOf(kFirstText), BluetoothError{7, "Gone away"});
    runFor(1);
    // Once as the release finds the link gone, once for the loss itself.
    EXPECT_EQ(recorder_->statuses, (Statuses{Status::unInitialized, Status::unInitialized}));
    // Apart from the status callback, no callback hears of the loss.
    EXPECT_TRUE(recorder_->events.empty());
    EXPECT_TRUE(recorder_->codes.empty());
}

TEST_F(BLEDeviceBaseTest, ALinkLostWithAnErrorReplacesAStoredDisposeCallback) {
    auto script = testerPeripheral(kFirstText);
    script.connectionDelay = 5;
    backend_->addPeripheral(script);
    // A 10 s connection time-out lets the 5 s connection delay run out first.
    initialized("", Options{{"connectTimeout", "10"}});
    runFor(3);
    // Ready in name only, while the connection is still pending: dispose is refused but kept.
    tester_->setStatus(Status::ready);
    auto disposed = std::make_shared<Recorder>();
    tester_->dispose(disposed->codeAction());
    // Refused while the connection is pending, but the callback is kept.
    EXPECT_EQ(disposed->codes, std::vector{Code::failedToDispose});
    runFor(5);
    ASSERT_EQ(tester_->peripheral()->state(), PeripheralState::connected);
    backend_->disconnectPeripheral(uuidOf(kFirstText), BluetoothError{7, "Gone away"});
    runFor(1);
    // The lost link does not answer the kept callback again, so the count stays at one.
    EXPECT_EQ(disposed->codes, std::vector{Code::failedToDispose});
    EXPECT_EQ(tester_->status(), Status::unInitialized);
}

TEST_F(BLEDeviceBaseTest, ALinkEndedWithoutAnErrorAnswersAStoredDisposeCallback) {
    running();
    recorder_->statuses.clear();
    // A disconnection without an error.
    backend_->disconnectPeripheral(uuidOf(kFirstText), std::nullopt);
    runFor(1);
    EXPECT_EQ(recorder_->statuses, Statuses{Status::unInitialized});
    EXPECT_TRUE(recorder_->codes.empty()) << "no dispose callback was stored";
}

TEST_F(BLEDeviceBaseTest, ARefusedNotificationSwitchLeavesTheStartPending) {
    auto script = testerPeripheral(kFirstText);
    // The peripheral refuses to switch notifications on.
    script.notificationError = BluetoothError{10, "Notifying is not permitted"};
    ready(script);
    auto started = std::make_shared<Recorder>();
    tester_->start(started->eventAction());
    runFor(5);
    EXPECT_TRUE(started->events.empty());
    // start stays in preRunning for 5 s, with no answer and no time-out.
    EXPECT_EQ(tester_->status(), Status::preRunning);
}

// --- After the tester has gone ---

TEST_F(BLEDeviceBaseTest, NothingArrivesOnceTheTesterHasGone) {
    struct Case {
        const char* phase;
        SimulatedPeripheral::Connection connection;
        double runBefore;
        bool start;
    };
    // Each case releases the tester at a different stage: scanning at 1 s, with a connection
    // pending at 3 s, ready at 4 s, and just after start at 4 s.
    const Case cases[] = {
        {"scanning", SimulatedPeripheral::Connection::connects, 1, false},
        {"connecting", SimulatedPeripheral::Connection::neverAnswers, 3, false},
        {"ready", SimulatedPeripheral::Connection::connects, 4, false},
        {"running", SimulatedPeripheral::Connection::connects, 4, true},
    };
    for (const auto& c : cases) {
        backend_ = std::make_shared<platform::bluetooth::SimulatedCentralBackend>();
        context().setBluetoothCentral(backend_);
        recorder_ = std::make_shared<Recorder>();
        auto script = testerPeripheral(kFirstText);
        script.connection = c.connection;
        backend_->addPeripheral(script);
        initialized();
        runFor(c.runBefore);
        if (c.start) tester_->start(recorder_->eventAction());
        const auto statuses = recorder_->statuses;
        const auto events = recorder_->events.size();
        // tester_ must hold the only strong reference, so reset destroys the object.
        std::weak_ptr<TestBLETester> weak = tester_;
        tester_.reset();
        EXPECT_TRUE(weak.expired()) << c.phase;
        // Destruction stops the scan and drops both pending and open connections.
        EXPECT_FALSE(backend_->isScanning()) << c.phase;
        EXPECT_EQ(backend_->pendingConnections(uuidOf(kFirstText)), 0) << c.phase;
        EXPECT_EQ(backend_->connections(uuidOf(kFirstText)), 0) << c.phase;
        // The disconnection and the 10 s of loop that follow reach nobody, so the status and
        // answer counts stay as they were.
        backend_->disconnectPeripheral(uuidOf(kFirstText), BluetoothError{7, "Gone away"});
        runFor(10);
        EXPECT_EQ(recorder_->statuses, statuses) << c.phase;
        EXPECT_EQ(recorder_->events.size(), events) << c.phase;
    }
}

TEST_F(BLEDeviceBaseTest, CallbacksAfterDisposalChangeNothing) {
    running();
    // With an empty callback, dispose answers no one.
    tester_->dispose({});
    runFor(0);
    ASSERT_EQ(tester_->status(), Status::unInitialized);
    recorder_->statuses.clear();
    recorder_->events.clear();
    // A late notification change or value of the released link finds nothing to act on.
    auto peripheral = tester_->peripheral();
    // Returns 0 here, where it returned 1 while notifications were on.
    EXPECT_EQ(backend_->notifyValue(uuidOf(kFirstText), bluetoothUUID(kCharacteristicText), {1}),
              0);
    // start and stop on the released tester answer as an uninitialized tester does: stop with
    // notReady, and no status change.
    tester_->start(recorder_->eventAction());
    tester_->stop(recorder_->codeAction());
    runFor(5);
    EXPECT_EQ(recorder_->eventCodes(), std::vector<int64_t>{9});
    EXPECT_EQ(recorder_->codes, std::vector{Code::notReady});
    EXPECT_TRUE(recorder_->statuses.empty());
    // The peripheral object kept before the calls shows the link closed.
    EXPECT_EQ(peripheral->state(), PeripheralState::disconnected);
}

// --- Messages ---

TEST_F(BLEDeviceBaseTest, MessagesUseTheBodyLayout) {
    auto tester = TestBLETester::create("");
    // Start and Initialize messages share the body layout and differ only in their action. The
    // data formatters give empty text for this tester.
    EXPECT_EQ(tester->formattedStartString("StatusCheck", "notReady"),
              R"({ "timeDate" : "2019-04-10T12:34:56.789+09:00", "action" : "Start", )"
              R"("label" : "StatusCheck", "body" : "{ \"value\" : \"notReady\" }" })");
    EXPECT_EQ(tester->formattedInitString("ScanTimeOut", "x"), initText("ScanTimeOut", "x"));
    EXPECT_EQ(tester->formattedDataString("BrAC", "0.15"), "");
    EXPECT_EQ(tester->formattedDataString("BrAC", kStartTime, "0.15"), "");
}

}  // namespace
}  // namespace sensingtest
