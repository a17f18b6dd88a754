/*
 * Each BLETest installs a fresh simulated central backend in the context during SetUp, before any
 * tester exists, and keeps one Recorder that collects the tester's status and event callbacks.
 * testerPeripheral builds a peripheral whose advertised service, service and characteristic come
 * from the same strings TestBLETester is constructed with. A scan by the tester can therefore
 * match it. TearDown releases the tester, then runs the loop once before dropping the backend, so
 * loop work left by the release still finds the backend in place.
 */
#pragma once
// A small Bluetooth LE tester type derived from BLEDeviceBase, and a fixture whose context has
// a simulated adapter with scripted peripherals.

#include <memory>
#include <string>

#include "Sensing/devices/BLEDeviceBase.h"
#include "platform/bluetooth/SimulatedCentralBackend.h"
#include "tests/Sensing/SensingTestSupport.h"

namespace sensingtest {

inline constexpr const char* kAdvertisedText = "FFF0";
inline constexpr const char* kServiceText = "6E400001-B5A3-F393-E0A9-E50E24DCCA9E";
inline constexpr const char* kCharacteristicText = "6e400003-b5a3-f393-e0a9-e50e24dcca9e";
inline constexpr const char* kFirstText = "11111111-2222-3333-4444-555555555555";
inline constexpr const char* kSecondText = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
inline constexpr const char* kThirdText = "12345678-9ABC-DEF0-1234-56789ABCDEF0";

class TestBLETester final : public sensing::BLEDeviceBase {
public:
    // The constructor is private, so create is the only way to make a tester. make_shared cannot
    // reach a private constructor, hence the plain new. The local name is set after construction;
    // an empty name is the default.
    static std::shared_ptr<TestBLETester> create(const std::string& name,
                                                 const std::string& localName = "") {
        auto tester = std::shared_ptr<TestBLETester>(new TestBLETester(name));
        tester->advertisingLocalName_ = localName;
        return tester;
    }

private:
    // A tester starts unInitialized, with scan and connect timeouts of 3 each.
    explicit TestBLETester(const std::string& name)
        : BLEDeviceBase("TestBLE", name, kAdvertisedText, kServiceText, kCharacteristicText) {
        status_ = sensing::DeviceStatus::unInitialized;
        scanTimeout_ = 3;
        connectTimeout_ = 3;
    }
};

// uuidOf and bluetoothUUID dereference the parse result without checking it, so every string
// passed in must be a well-formed UUID.
inline platform::Uuid uuidOf(const char* text) { return *platform::Uuid::fromString(text); }
inline platform::bluetooth::BluetoothUUID bluetoothUUID(const char* text) {
    return *platform::bluetooth::BluetoothUUID::fromString(text);
}

// A tester peripheral that advertises the service and offers the characteristic.
inline platform::bluetooth::SimulatedPeripheral testerPeripheral(const char* identifier,
                                                                 int rssi = -60) {
    platform::bluetooth::SimulatedPeripheral peripheral;
    peripheral.identifier = uuidOf(identifier);
    peripheral.name = "Tester";
    peripheral.localName = "QB-BLE";
    peripheral.advertisedServices = {bluetoothUUID(kAdvertisedText)};
    peripheral.rssi = rssi;
    // Maps the one service to its list of characteristics, which here holds only the
    // characteristic the tester looks for.
    peripheral.services = {{bluetoothUUID(kServiceText), {bluetoothUUID(kCharacteristicText)}}};
    return peripheral;
}

class BLETest : public SensingTest {
protected:
    void SetUp() override {
        SensingTest::SetUp();
        backend_ = std::make_shared<platform::bluetooth::SimulatedCentralBackend>();
        context().setBluetoothCentral(backend_);
        recorder_ = std::make_shared<Recorder>();
    }
    void TearDown() override {
        tester_.reset();
        // Runs the loop after the tester is released and before the backend is dropped, so pending
        // work from the release still sees the backend.
        runFor(1);
        backend_.reset();
        SensingTest::TearDown();
    }

    // A tester with the recorder's status and initialize callbacks, initialised.
    std::shared_ptr<TestBLETester> initialized(const std::string& name = "",
                                               const std::optional<sensing::Options>& options = {},
                                               const std::string& localName = "") {
        // Kept in tester_ so TearDown can release it. A second call replaces the earlier tester.
        tester_ = TestBLETester::create(name, localName);
        // The status callback is set before initialize, so any status change made during
        // initialization is recorded too.
        tester_->setNotifyStatus(recorder_->statusAction());
        tester_->initialize(recorder_->eventAction(), options);
        return tester_;
    }

    std::shared_ptr<platform::bluetooth::SimulatedCentralBackend> backend_;
    std::shared_ptr<Recorder> recorder_;
    std::shared_ptr<TestBLETester> tester_;
};

}  // namespace sensingtest
