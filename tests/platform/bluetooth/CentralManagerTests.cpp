/*
 * Runs a CentralManager against a simulated backend on the main run loop with a virtual clock, so
 * connection and advertising delays pass in exact steps. A Recorder is both the central's delegate
 * and each peripheral's delegate, and turns every call into one text line. Each line takes in the
 * peripheral's state, service count or error as they stood during that call, so a test compares
 * the whole call sequence as a list of strings. The fixture makes managers over the shared
 * backend, and connected() sets up a known, connected peripheral. Delegate calls arrive only when
 * the loop turns, so a test calls runFor, often runFor(0), before reading the lines.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/bluetooth/CentralManager.h"
#include "platform/bluetooth/SimulatedCentralBackend.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/RunLoop.h"

namespace platform::bluetooth {
namespace {

// Both helpers dereference the parse result unchecked; every text passed to them here is well
// formed.
BluetoothUUID uuid(const char* text) { return *BluetoothUUID::fromString(text); }
Uuid identifier(const char* text) { return *Uuid::fromString(text); }

const BluetoothUUID kAdvertised = uuid("FFF0");
const BluetoothUUID kService = uuid("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
const BluetoothUUID kCharacteristic = uuid("6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
const Uuid kFirst = identifier("11111111-2222-3333-4444-555555555555");
const Uuid kSecond = identifier("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

// Default script: advertises kAdvertised and offers one service, kService, with the single
// characteristic kCharacteristic.
SimulatedPeripheral tester(const Uuid& id, int rssi = -60) {
    SimulatedPeripheral peripheral;
    peripheral.identifier = id;
    peripheral.name = "Tester";
    peripheral.localName = "QB-BLE";
    peripheral.advertisedServices = {kAdvertised};
    peripheral.rssi = rssi;
    peripheral.services = {{kService, {kCharacteristic}}};
    return peripheral;
}

// Empty when there is no error, otherwise for example " error 14 Peer removed pairing
// information", so a line reads the same with or without one.
std::string errorText(const std::optional<BluetoothError>& error) {
    return error ? " error " + std::to_string(error->code) + " " + error->description : "";
}

// Writes down each delegate call as one line, with what the objects showed then.
class Recorder final : public CentralManagerDelegate, public PeripheralDelegate {
public:
    std::vector<std::string> lines;
    // The last peripheral discovered, kept so a test can compare it with what retrievePeripherals
    // returns.
    std::shared_ptr<Peripheral> last;
    AdvertisementData lastAdvertisement;

    void centralManagerDidUpdateState(CentralManager& central) override {
        lines.push_back("state " + std::string(centralStateName(central.state())));
    }
    void centralManagerDidDiscoverPeripheral(CentralManager&,
                                             const std::shared_ptr<Peripheral>& peripheral,
                                             const AdvertisementData& data, int rssi) override {
        last = peripheral;
        lastAdvertisement = data;
        // Only the first 8 characters of the identifier plus the RSSI, for example "discover
        // 11111111 -55".
        lines.push_back("discover " + peripheral->identifier().uuidString().substr(0, 8) + " " +
                        std::to_string(rssi));
    }
    void centralManagerDidConnectPeripheral(
        CentralManager&, const std::shared_ptr<Peripheral>& peripheral) override {
        lines.push_back("connect " + std::string(peripheralStateName(peripheral->state())));
    }
    void centralManagerDidFailToConnectPeripheral(
        CentralManager&, const std::shared_ptr<Peripheral>& peripheral,
        const std::optional<BluetoothError>& error) override {
        lines.push_back("fail " + std::string(peripheralStateName(peripheral->state())) +
                        errorText(error));
    }
    void centralManagerDidDisconnectPeripheral(
        CentralManager&, const std::shared_ptr<Peripheral>& peripheral,
        const std::optional<BluetoothError>& error) override {
        // The service count shows whether the peripheral's services were already cleared when the
        // disconnect was reported.
        lines.push_back("disconnect " + std::string(peripheralStateName(peripheral->state())) +
                        " services " + std::to_string(peripheral->services().size()) +
                        errorText(error));
    }
    void peripheralDidDiscoverServices(Peripheral& peripheral,
                                       const std::optional<BluetoothError>& error) override {
        lines.push_back("services " + std::to_string(peripheral.services().size()) +
                        errorText(error));
    }
    void peripheralDidDiscoverCharacteristicsForService(
        Peripheral&, const std::shared_ptr<Service>& service,
        const std::optional<BluetoothError>& error) override {
        lines.push_back("characteristics " + std::to_string(service->characteristics().size()) +
                        errorText(error));
    }
    void peripheralDidUpdateValueForCharacteristic(
        Peripheral&, const std::shared_ptr<Characteristic>& characteristic,
        const std::optional<BluetoothError>&) override {
        // Prints the bytes as text: the bytes '4' and '2' give "value 42".
        lines.push_back("value " + std::string(asText(*characteristic->value())));
    }
    void peripheralDidUpdateNotificationStateForCharacteristic(
        Peripheral&, const std::shared_ptr<Characteristic>& characteristic,
        const std::optional<BluetoothError>& error) override {
        lines.push_back(std::string("notifying ") + (characteristic->isNotifying() ? "on" : "off") +
                        errorText(error));
    }
};

class CentralManagerTest : public ::testing::Test {
protected:
    // The main run loop is shared across tests, so TearDown releases the central, runs a second of
    // loop time to drain queued work, and puts the real clock back.
    void SetUp() override { RunLoop::main().useVirtualClock(); }
    void TearDown() override {
        central_.reset();
        RunLoop::main().runFor(1);
        RunLoop::main().useRealClock();
    }
    static void runFor(double seconds) { RunLoop::main().runFor(seconds); }

    std::shared_ptr<CentralManager> makeCentral(CentralManagerOptions options = {}) {
        // Replaces any earlier manager; tests that call this several times rely on that release.
        central_ = CentralManager::make(recorder_, DispatchQueue::main(), options, backend_);
        return central_;
    }
    // A central, powered on, and a connected peripheral that is the recorder's delegate.
    std::shared_ptr<Peripheral> connected(SimulatedPeripheral script) {
        // Only known peripherals can be retrieved, so connected() marks the script known.
        script.isKnown = true;
        backend_->addPeripheral(script);
        makeCentral();
        // Lets the state arrive; connecting before the state is known is not exercised here.
        runFor(0);
        auto peripheral = central_->retrievePeripherals({script.identifier}).at(0);
        peripheral->setDelegate(recorder_);
        central_->connect(peripheral);
        // Waits exactly the script's delay so the connection has completed; clearing the lines
        // then leaves only what the test itself causes.
        runFor(script.connectionDelay);
        recorder_->lines.clear();
        return peripheral;
    }

    std::shared_ptr<SimulatedCentralBackend> backend_ = std::make_shared<SimulatedCentralBackend>();
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    std::shared_ptr<CentralManager> central_;
};

using Lines = std::vector<std::string>;

// --- State ---

TEST_F(CentralManagerTest, TheStateComesOnTheFirstTurnAndAfterEachChange) {
    makeCentral();
    EXPECT_EQ(central_->state(), CentralState::unknown);
    // State stays unknown inside make and is first reported on the next loop turn.
    EXPECT_TRUE(recorder_->lines.empty()) << "never from inside make";
    runFor(0);
    EXPECT_EQ(recorder_->lines, Lines{"state powered_on"});
    backend_->setState(CentralState::poweredOff);
    // Both changes made before a turn are reported, in order.
    backend_->setState(CentralState::poweredOn);
    runFor(0);
    EXPECT_EQ(recorder_->lines,
              (Lines{"state powered_on", "state powered_off", "state powered_on"}));
}

TEST_F(CentralManagerTest, WithoutAnAdapterTheStateIsUnsupportedAndNothingHappens) {
    // No backend at all: the state becomes unsupported, and scanning and retrieval do nothing.
    central_ = CentralManager::make(recorder_, DispatchQueue::main(), {}, nullptr);
    runFor(0);
    EXPECT_EQ(central_->state(), CentralState::unsupported);
    central_->scanForPeripherals(std::nullopt);
    EXPECT_FALSE(central_->isScanning());
    EXPECT_TRUE(central_->retrievePeripherals({kFirst}).empty());
    EXPECT_EQ(recorder_->lines, Lines{"state unsupported"});
}

TEST_F(CentralManagerTest, AManagerMadeWhileTheAdapterIsOffAsksForPowerWhenTold) {
    backend_->setState(CentralState::poweredOff);
    makeCentral();
    runFor(0);
    // The backend counts how many times power was requested: none without showPowerAlert, once
    // with it while off, and none once the adapter is on.
    EXPECT_EQ(backend_->powerAlerts(), 0);
    makeCentral({.showPowerAlert = true});
    runFor(0);
    EXPECT_EQ(backend_->powerAlerts(), 1);
    backend_->setState(CentralState::poweredOn);
    makeCentral({.showPowerAlert = true});
    runFor(0);
    EXPECT_EQ(backend_->powerAlerts(), 1) << "asked only while the adapter is off";
}

// --- Scanning ---

TEST_F(CentralManagerTest, AScanReportsEachMatchingPeripheralOnceWithItsAdvertisement) {
    // This peripheral advertises 180F and is louder, but the filter on kAdvertised leaves it out.
    auto other = tester(kSecond, -40);
    other.advertisedServices = {uuid("180F")};
    backend_->addPeripheral(other);
    auto first = tester(kFirst, -55);
    first.advertisingDelay = 2;
    backend_->addPeripheral(first);
    makeCentral();
    central_->scanForPeripherals(std::vector{kAdvertised});
    // A scan requested before the first state arrives does not start, so it is asked for again
    // once powered on.
    EXPECT_FALSE(central_->isScanning()) << "the state is not known yet";
    runFor(0);
    central_->scanForPeripherals(std::vector{kAdvertised});
    EXPECT_TRUE(central_->isScanning());
    // 1.9 s is short of the 2 s advertising delay.
    runFor(1.9);
    EXPECT_EQ(recorder_->lines, Lines{"state powered_on"});
    // Five more seconds still give one report for this peripheral.
    runFor(5);
    EXPECT_EQ(recorder_->lines, (Lines{"state powered_on", "discover 11111111 -55"}));
    EXPECT_EQ(std::get<std::string>(recorder_->lastAdvertisement.at("kCBAdvDataLocalName")),
              "QB-BLE");
    EXPECT_EQ(std::get<std::vector<BluetoothUUID>>(
                  recorder_->lastAdvertisement.at("kCBAdvDataServiceUUIDs")),
              std::vector{kAdvertised});
    EXPECT_EQ(recorder_->last->name(), "Tester");
    EXPECT_EQ(recorder_->last->state(), PeripheralState::disconnected);

    // Without a filter every advertising peripheral is found.
    recorder_->lines.clear();
    // A new scan with no filter finds both peripherals, giving two discover lines.
    central_->scanForPeripherals(std::nullopt);
    runFor(3);
    EXPECT_EQ(recorder_->lines.size(), 2u);
}

// The scan stops at 0.5 s, before the 1 s advertising delay, both in the manager and in the
// backend.
TEST_F(CentralManagerTest, NothingIsFoundAfterTheScanStops) {
    auto late = tester(kFirst);
    late.advertisingDelay = 1;
    backend_->addPeripheral(late);
    makeCentral();
    runFor(0);
    central_->scanForPeripherals(std::vector{kAdvertised});
    runFor(0.5);
    central_->stopScan();
    EXPECT_FALSE(central_->isScanning());
    EXPECT_FALSE(backend_->isScanning());
    runFor(2);
    EXPECT_EQ(recorder_->lines, Lines{"state powered_on"});
}

TEST_F(CentralManagerTest, OnePeripheralObjectPerPeripheral) {
    auto script = tester(kFirst);
    script.isKnown = true;
    backend_->addPeripheral(script);
    makeCentral();
    runFor(0);
    central_->scanForPeripherals(std::nullopt);
    runFor(0);
    // kSecond was never added, so only one peripheral comes back, and it is the same object the
    // scan reported.
    auto retrieved = central_->retrievePeripherals({kSecond, kFirst});
    ASSERT_EQ(retrieved.size(), 1u) << "only known peripherals";
    EXPECT_EQ(retrieved[0], recorder_->last);
}

// --- Connections ---

TEST_F(CentralManagerTest, AConnectionSucceedsOrFailsAfterItsDelay) {
    // The good peripheral connects after 1 s; the bad one fails after 2 s with a scripted error.
    auto good = tester(kFirst);
    good.isKnown = true;
    good.connectionDelay = 1;
    auto bad = tester(kSecond);
    bad.isKnown = true;
    bad.connection = SimulatedPeripheral::Connection::fails;
    bad.connectionDelay = 2;
    bad.connectionError = {14, "Peer removed pairing information"};
    backend_->addPeripheral(good);
    backend_->addPeripheral(bad);
    makeCentral();
    runFor(0);
    auto peripherals = central_->retrievePeripherals({kFirst, kSecond});
    ASSERT_EQ(peripherals.size(), 2u);
    central_->connect(peripherals[0]);
    central_->connect(peripherals[1]);
    EXPECT_EQ(peripherals[0]->state(), PeripheralState::connecting);
    // At 0.9 s neither delay has passed.
    runFor(0.9);
    EXPECT_EQ(recorder_->lines, Lines{"state powered_on"});
    runFor(2);
    EXPECT_EQ(recorder_->lines,
              (Lines{"state powered_on", "connect connected",
                     "fail disconnected error 14 Peer removed pairing information"}));
    EXPECT_EQ(backend_->connections(kFirst), 1);
    EXPECT_EQ(backend_->pendingConnections(kSecond), 0);
}

// A connection with a 5 s delay is cancelled after 1 s.
TEST_F(CentralManagerTest, CancellingAPendingAttemptEndsItQuietly) {
    auto slow = tester(kFirst);
    slow.isKnown = true;
    slow.connectionDelay = 5;
    backend_->addPeripheral(slow);
    makeCentral();
    runFor(0);
    auto peripheral = central_->retrievePeripherals({kFirst}).at(0);
    central_->connect(peripheral);
    runFor(1);
    EXPECT_EQ(backend_->pendingConnections(kFirst), 1);
    central_->cancelPeripheralConnection(peripheral);
    // Cancelling a pending attempt takes effect at once: no delegate call follows, and no link is
    // made after the delay.
    EXPECT_EQ(peripheral->state(), PeripheralState::disconnected);
    EXPECT_EQ(backend_->pendingConnections(kFirst), 0);
    runFor(10);
    EXPECT_EQ(recorder_->lines, Lines{"state powered_on"});
    EXPECT_EQ(backend_->connections(kFirst), 0);
}

// Cancelling an established link.
TEST_F(CentralManagerTest, CancellingALinkReportsTheDisconnectionWithoutAnError) {
    auto peripheral = connected(tester(kFirst));
    peripheral->discoverServices(std::nullopt);
    runFor(0);
    central_->cancelPeripheralConnection(peripheral);
    // Disconnecting at once, with the backend link already gone; the disconnect is reported on the
    // next turn, with the discovered service cleared.
    EXPECT_EQ(peripheral->state(), PeripheralState::disconnecting);
    EXPECT_EQ(backend_->connections(kFirst), 0);
    runFor(0);
    EXPECT_EQ(recorder_->lines, (Lines{"services 1", "disconnect disconnected services 0"}));
}

TEST_F(CentralManagerTest, APeripheralEndsItsLinkWithOrWithoutAReason) {
    // One pass without a reason and one with error 7; each pass calls connected(), which makes a
    // new manager.
    for (const auto& reason :
         {std::optional<BluetoothError>{}, std::optional<BluetoothError>{{7, "Gone away"}}}) {
        auto peripheral = connected(tester(kFirst));
        // One link was up, so the backend reports ending 1.
        EXPECT_EQ(backend_->disconnectPeripheral(kFirst, reason), 1);
        runFor(0);
        EXPECT_EQ(recorder_->lines,
                  Lines{"disconnect disconnected services 0" + errorText(reason)});
        EXPECT_EQ(peripheral->state(), PeripheralState::disconnected);
    }
}

// Powering off reports only the state change: the scan and the link both end, with no disconnect
// callback.
TEST_F(CentralManagerTest, AnAdapterSwitchedOffEndsScansAndLinksWithoutAWord) {
    auto peripheral = connected(tester(kFirst));
    central_->scanForPeripherals(std::nullopt);
    runFor(0);
    recorder_->lines.clear();
    backend_->setState(CentralState::poweredOff);
    runFor(0);
    EXPECT_EQ(recorder_->lines, Lines{"state powered_off"});
    EXPECT_FALSE(central_->isScanning());
    EXPECT_EQ(peripheral->state(), PeripheralState::disconnected);
}

// --- The peripheral's calls ---

TEST_F(CentralManagerTest, DiscoveriesAndNotificationsFollowTheScript) {
    auto script = tester(kFirst);
    // A second service is added that the discovery filter below will leave out.
    script.services.push_back({uuid("180F"), {uuid("2A19")}});
    auto peripheral = connected(script);
    peripheral->discoverServices(std::vector{kService});
    runFor(0);
    ASSERT_EQ(peripheral->services().size(), 1u);
    auto service = peripheral->services()[0];
    EXPECT_EQ(service->uuid(), kService);
    // 2A19 belongs to the other service, so this finds no characteristics ("characteristics 0");
    // the unfiltered call after it finds one.
    peripheral->discoverCharacteristics(std::vector{uuid("2A19")}, service);
    runFor(0);
    peripheral->discoverCharacteristics(std::nullopt, service);
    runFor(0);
    ASSERT_EQ(service->characteristics().size(), 1u);
    auto characteristic = service->characteristics()[0];
    EXPECT_EQ(characteristic->service(), service);
    EXPECT_EQ(service->peripheral(), peripheral);

    // Pushing a value before subscribing reaches nobody and returns 0; after subscribing it
    // reaches one.
    EXPECT_EQ(backend_->notifyValue(kFirst, kCharacteristic, Bytes{'x'}), 0) << "not notifying";
    peripheral->setNotifyValue(true, characteristic);
    runFor(0);
    EXPECT_TRUE(characteristic->isNotifying());
    EXPECT_TRUE(backend_->isNotifying(kFirst, kCharacteristic));
    EXPECT_EQ(backend_->notifyValue(kFirst, kCharacteristic, Bytes{'4', '2'}), 1);
    runFor(0);
    EXPECT_EQ(characteristic->value(), (Bytes{'4', '2'}));
    peripheral->setNotifyValue(false, characteristic);
    runFor(0);
    EXPECT_FALSE(characteristic->isNotifying());
    EXPECT_EQ(recorder_->lines, (Lines{"services 1", "characteristics 0", "characteristics 1",
                                       "notifying on", "value 42", "notifying off"}));
}

TEST_F(CentralManagerTest, ScriptedFailuresReachTheDelegateAndChangeNothing) {
    auto script = tester(kFirst);
    // Subscribing fails with this error, so the characteristic stays not notifying.
    script.notificationError = BluetoothError{10, "Notifying is not permitted"};
    auto peripheral = connected(script);
    peripheral->discoverServices(std::nullopt);
    runFor(0);
    auto service = peripheral->services().at(0);
    peripheral->discoverCharacteristics(std::nullopt, service);
    runFor(0);
    auto characteristic = service->characteristics().at(0);
    peripheral->setNotifyValue(true, characteristic);
    runFor(0);
    EXPECT_FALSE(characteristic->isNotifying());

    auto failing = tester(kSecond);
    failing.serviceDiscoveryError = BluetoothError{3, "Discovery failed"};
    // connected() makes a new manager and clears the lines, so only the second peripheral's
    // discovery failure remains to check.
    auto second = connected(failing);
    second->discoverServices(std::nullopt);
    runFor(0);
    EXPECT_TRUE(second->services().empty());
    EXPECT_EQ(recorder_->lines, Lines{"services 0 error 3 Discovery failed"});
}

// A known peripheral that was never connected.
TEST_F(CentralManagerTest, APeripheralWithoutALinkDoesNothing) {
    auto script = tester(kFirst);
    script.isKnown = true;
    backend_->addPeripheral(script);
    makeCentral();
    runFor(0);
    auto peripheral = central_->retrievePeripherals({kFirst}).at(0);
    peripheral->setDelegate(recorder_);
    // Service discovery and cancelling without a link both do nothing and report nothing.
    peripheral->discoverServices(std::nullopt);
    central_->cancelPeripheralConnection(peripheral);
    runFor(1);
    EXPECT_EQ(recorder_->lines, Lines{"state powered_on"});
}

// --- Lifetime ---

TEST_F(CentralManagerTest, AManagerThatHasGoneEndsItsWorkAndReportsNothing) {
    auto slow = tester(kFirst);
    slow.isKnown = true;
    slow.connectionDelay = 2;
    auto linked = tester(kSecond);
    linked.isKnown = true;
    backend_->addPeripheral(slow);
    backend_->addPeripheral(linked);
    makeCentral();
    runFor(0);
    auto peripherals = central_->retrievePeripherals({kFirst, kSecond});
    // kSecond is linked; kFirst's 2 s attempt is still pending, a scan is running, and a
    // disconnect with an error is queued, all just before the manager goes.
    central_->connect(peripherals[1]);
    runFor(0);
    central_->connect(peripherals[0]);
    central_->scanForPeripherals(std::nullopt);
    backend_->disconnectPeripheral(kSecond, BluetoothError{7, "Gone away"});
    recorder_->lines.clear();
    central_.reset();
    // Releasing the manager stops the backend scan and withdraws the pending attempt at once.
    EXPECT_FALSE(backend_->isScanning());
    EXPECT_EQ(backend_->pendingConnections(kFirst), 0);
    runFor(5);
    // Neither the queued disconnect nor anything later is reported.
    EXPECT_TRUE(recorder_->lines.empty());
    // The peripheral objects outlive it, and do nothing.
    peripherals[1]->discoverServices(std::nullopt);
    runFor(1);
    EXPECT_TRUE(recorder_->lines.empty());
}

// The recorder is the central's delegate here, yet releasing the test's reference is enough for it
// to expire, and the scan carries on with no one to tell.
TEST_F(CentralManagerTest, ADelegateThatHasGoneHearsNothing) {
    backend_->addPeripheral(tester(kFirst));
    makeCentral();
    runFor(0);
    central_->scanForPeripherals(std::nullopt);
    auto weak = std::weak_ptr<Recorder>(recorder_);
    recorder_.reset();
    runFor(1);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(central_->isScanning());
}

}  // namespace
}  // namespace platform::bluetooth
