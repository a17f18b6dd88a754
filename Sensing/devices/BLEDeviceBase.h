#pragma once
// The base of testers that talk over Bluetooth LE. It finds the tester (by the identifier
// given as the device's name, else by scanning for the advertised service and taking the
// strongest signal once the scan time-out ends the scan), connects, discovers one service and
// one characteristic, and switches that characteristic's notifications on for start and off
// for stop. Values that arrive are read and dropped: a derived tester type supplies the
// identifiers, the initial values of the fields and the handling of its values, and is made
// with std::make_shared (the central manager and the timers hold it weakly). The facade
// creates no device of this kind.
//
// Every delegate call and time-out arrives on the main thread's run loop.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Sensing/Device.h"
#include "Sensing/SensingExport.h"
#include "platform/bluetooth/CentralManager.h"
#include "platform/core/RunLoop.h"

namespace sensing {

class SENSING_EXPORT BLEDeviceBase : public Device,
                                     public platform::bluetooth::CentralManagerDelegate,
                                     public platform::bluetooth::PeripheralDelegate,
                                     public std::enable_shared_from_this<BLEDeviceBase> {
public:
    using CentralManager = platform::bluetooth::CentralManager;
    using Peripheral = platform::bluetooth::Peripheral;
    using BluetoothUUID = platform::bluetooth::BluetoothUUID;
    using BluetoothError = platform::bluetooth::BluetoothError;
    // A scan result: the peripheral and its signal strength.
    using Candidate = std::pair<std::shared_ptr<Peripheral>, int>;

    ~BLEDeviceBase() override;
    BLEDeviceBase(const BLEDeviceBase&) = delete;
    BLEDeviceBase& operator=(const BLEDeviceBase&) = delete;

    const std::string& advertisingServiveUUIDBase() const { return advertisingServiveUUIDBase_; }
    const std::string& serviveUUIDBase() const { return serviveUUIDBase_; }
    const std::string& characteristcUUIDBase() const { return characteristcUUIDBase_; }
    const std::shared_ptr<CentralManager>& centralManager() const { return centralManager_; }
    const std::shared_ptr<Peripheral>& peripheral() const { return peripheral_; }
    const std::optional<BluetoothUUID>& advertisingServiveUUID() const {
        return advertisingServiveUUID_;
    }
    const std::optional<BluetoothUUID>& serviceUUID() const { return serviceUUID_; }
    const std::optional<BluetoothUUID>& charcteristicUUID() const { return charcteristicUUID_; }
    const std::optional<platform::Uuid>& peripheralUUID() const { return peripheralUUID_; }
    void setPeripheralUUID(std::optional<platform::Uuid> uuid) {
        peripheralUUID_ = std::move(uuid);
    }
    // "" accepts every peripheral that advertises the service.
    const std::string& advertisingLocalName() const { return advertisingLocalName_; }
    void setAdvertisingLocalName(const std::string& name) { advertisingLocalName_ = name; }
    // In order of discovery; never cleared.
    const std::vector<Candidate>& peripherals() const { return peripherals_; }
    // The time-outs' timers; invalidated ones stay until the next is scheduled.
    const std::shared_ptr<platform::Timer>& scanTimer() const { return scanTimer_; }
    const std::shared_ptr<platform::Timer>& connectTimer() const { return connectTimer_; }
    double scanTimeout() const { return scanTimeout_; }
    void setScanTimeout(double seconds) { scanTimeout_ = seconds; }
    double connectTimeout() const { return connectTimeout_; }
    void setConnectTimeout(double seconds) { connectTimeout_ = seconds; }

    std::string type() const override { return type_; }
    void setType(const std::string& type) override { type_ = type; }
    std::string name() const override { return name_; }
    void setName(const std::string& name) override { name_ = name; }
    DeviceStatus status() const override { return status_; }
    void setStatus(DeviceStatus status) override { status_ = status; }

    // Makes the central manager (with the context's Bluetooth LE adapter), the three UUIDs from
    // their texts (none for a text that is no UUID), and the peripheral identifier from a name
    // that is one.
    virtual void managerSetup();
    // Reads "scanTimeout" and "connectTimeout" (seconds: the number the text starts with, 0
    // when it starts with none) and sets the manager up. The answer comes when the tester is
    // found and ready, or when finding it failed.
    void initialize(InitializeAction action, const std::optional<Options>& options) override;
    void start(StartAction action) override;
    void stop(StopAction action) override;
    void dispose(DisposeAction action) override;
    void setNotifyStatus(NotifyStatusAction action) override;

    void centralManagerDidUpdateState(CentralManager& central) override;
    void centralManagerDidDiscoverPeripheral(
        CentralManager& central, const std::shared_ptr<Peripheral>& peripheral,
        const platform::bluetooth::AdvertisementData& advertisementData, int rssi) override;
    void centralManagerDidConnectPeripheral(CentralManager& central,
                                            const std::shared_ptr<Peripheral>& peripheral) override;
    void centralManagerDidFailToConnectPeripheral(
        CentralManager& central, const std::shared_ptr<Peripheral>& peripheral,
        const std::optional<BluetoothError>& error) override;
    void centralManagerDidDisconnectPeripheral(CentralManager& central,
                                               const std::shared_ptr<Peripheral>& peripheral,
                                               const std::optional<BluetoothError>& error) override;
    void peripheralDidDiscoverServices(Peripheral& peripheral,
                                       const std::optional<BluetoothError>& error) override;
    void peripheralDidDiscoverCharacteristicsForService(
        Peripheral& peripheral, const std::shared_ptr<platform::bluetooth::Service>& service,
        const std::optional<BluetoothError>& error) override;
    void peripheralDidUpdateValueForCharacteristic(
        Peripheral& peripheral,
        const std::shared_ptr<platform::bluetooth::Characteristic>& characteristic,
        const std::optional<BluetoothError>& error) override;

    // For a derived tester's values and readings; the base handles none and builds nothing.
    virtual void updateWithData(const platform::Bytes& data);
    virtual std::string formattedDataString(const std::string& label,
                                            const std::string& dataString) const;
    virtual std::string formattedDataString(const std::string& label, const std::string& nowDate,
                                            const std::string& dataString) const;
    // The body layout with action "Start" and "Initialize".
    virtual std::string formattedStartString(const std::string& label,
                                             const std::string& dataString) const;
    virtual std::string formattedInitString(const std::string& label,
                                            const std::string& dataString) const;

    void peripheralDidUpdateNotificationStateForCharacteristic(
        Peripheral& peripheral,
        const std::shared_ptr<platform::bluetooth::Characteristic>& characteristic,
        const std::optional<BluetoothError>& error) override;

protected:
    // For a derived tester: its type and name and the UUID texts of the service it advertises,
    // the service it offers and the characteristic that carries its values.
    BLEDeviceBase(std::string type, std::string name, std::string advertisingServiveUUIDBase,
                  std::string serviveUUIDBase, std::string characteristcUUIDBase);

    const std::string advertisingServiveUUIDBase_;
    const std::string serviveUUIDBase_;
    const std::string characteristcUUIDBase_;
    std::shared_ptr<CentralManager> centralManager_;
    std::shared_ptr<Peripheral> peripheral_;
    std::optional<BluetoothUUID> advertisingServiveUUID_;
    std::optional<BluetoothUUID> serviceUUID_;
    std::optional<BluetoothUUID> charcteristicUUID_;
    std::optional<platform::Uuid> peripheralUUID_;
    std::string advertisingLocalName_;
    std::vector<Candidate> peripherals_;
    InitializeAction initializeAction_;
    StartAction startAction_;
    StopAction stopAction_;
    DisposeAction disposeAction_;
    NotifyStatusAction notifyStatusAction_;
    std::string type_;
    std::string name_;
    DeviceStatus status_ = DeviceStatus::unknown;
    std::shared_ptr<platform::Timer> scanTimer_;
    std::shared_ptr<platform::Timer> connectTimer_;
    double scanTimeout_ = 0;
    double connectTimeout_ = 0;

private:
    // How the connection was begun: with the remembered identifier or with a scan result.
    enum class ConnectionForm { retrieve, scan };

    void changeStatus(DeviceStatus status);
    void connectPeripheral(ConnectionForm form);
    void scanTimedOut();
    void connectionTimedOut(ConnectionForm form);
    // Ends the scan and the link, answering through disposeAction_.
    void releasePeripheral();
    // The characteristic whose notifications start and stop switch; none before it is found.
    std::shared_ptr<platform::bluetooth::Characteristic> firstCharacteristic() const;
};

}  // namespace sensing
