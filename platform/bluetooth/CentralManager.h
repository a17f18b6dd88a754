#pragma once
// A central's access to Bluetooth LE peripherals: scans for advertised services, retrieves known
// peripherals, connects and disconnects them; its peripherals (Peripheral.h) discover services
// and characteristics and switch notifications. Every delegate call comes on the queue given,
// never from inside a call of the caller, and never once the manager has gone. The delegate is
// held weakly. Use the manager on the main thread with the main queue.
//
//     central = CentralManager::make(weakSelf, DispatchQueue::main(), {.showPowerAlert = true},
//                                    Context::current().bluetoothCentral());
//     // centralManagerDidUpdateState: once powered on,
//     central->scanForPeripherals(std::vector{serviceUUID});

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/bluetooth/Bluetooth.h"
#include "platform/bluetooth/CentralBackend.h"
#include "platform/bluetooth/Peripheral.h"
#include "platform/core/Export.h"

namespace platform {
class DispatchQueue;
}

namespace platform::bluetooth {

class CentralManager;

class BW_EXPORT CentralManagerDelegate {
public:
    virtual ~CentralManagerDelegate();
    // Once on the first turn of the queue after the manager was made, then after each change.
    virtual void centralManagerDidUpdateState(CentralManager& central) = 0;
    virtual void centralManagerDidDiscoverPeripheral(CentralManager& central,
                                                     const std::shared_ptr<Peripheral>& peripheral,
                                                     const AdvertisementData& advertisementData,
                                                     int rssi);
    virtual void centralManagerDidConnectPeripheral(CentralManager& central,
                                                    const std::shared_ptr<Peripheral>& peripheral);
    virtual void centralManagerDidFailToConnectPeripheral(
        CentralManager& central, const std::shared_ptr<Peripheral>& peripheral,
        const std::optional<BluetoothError>& error);
    // A link ended: by cancelPeripheralConnection (no error) or by the peripheral or the
    // adapter (with the reason when there is one).
    virtual void centralManagerDidDisconnectPeripheral(
        CentralManager& central, const std::shared_ptr<Peripheral>& peripheral,
        const std::optional<BluetoothError>& error);
};

struct CentralManagerOptions {
    // Whether a manager made while the adapter is off asks a person to switch it on.
    bool showPowerAlert = false;
};

class BW_EXPORT CentralManager : public std::enable_shared_from_this<CentralManager> {
public:
    // Without a backend the state is unsupported and nothing is ever found.
    static std::shared_ptr<CentralManager> make(std::weak_ptr<CentralManagerDelegate> delegate,
                                                DispatchQueue& queue, CentralManagerOptions options,
                                                std::shared_ptr<CentralBackend> backend);
    // Stops its scan and ends its links and attempts.
    ~CentralManager();
    CentralManager(const CentralManager&) = delete;
    CentralManager& operator=(const CentralManager&) = delete;

    // Unknown until the first turn of the queue after the manager was made.
    CentralState state() const { return state_; }

    // Needs the powered-on state; a scan in progress is replaced. Services: none, every
    // advertising peripheral.
    void scanForPeripherals(std::optional<std::vector<BluetoothUUID>> services);
    bool isScanning() const { return scan_ != 0; }
    void stopScan();

    // The known peripherals among these identifiers, at once, in the order asked.
    std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(
        const std::vector<Uuid>& identifiers);

    // Needs the powered-on state and a disconnected peripheral of this manager. The attempt
    // does not time out: it ends in didConnect, didFailToConnect or a cancel.
    void connect(const std::shared_ptr<Peripheral>& peripheral);
    // A connected peripheral is disconnected, and didDisconnectPeripheral follows without an
    // error. An attempt still pending simply ends: no link was made, so nothing follows.
    void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral);

private:
    friend class Peripheral;

    CentralManager(std::weak_ptr<CentralManagerDelegate> delegate, DispatchQueue& queue,
                   CentralManagerOptions options, std::shared_ptr<CentralBackend> backend);
    // Runs the block on the manager's queue, if the manager still lives then.
    static void post(const std::weak_ptr<CentralManager>& weak,
                     std::function<void(CentralManager&)> block);
    void updateState(CentralState state, bool always);
    std::shared_ptr<Peripheral> peripheralFor(const PeripheralInfo& info);
    // The peripheral's link is gone: no services, no notifications, no attempt.
    static void dropLink(Peripheral& peripheral);
    bool isCurrent(const std::shared_ptr<Peripheral>& peripheral, std::uint64_t attempt) const;

    void discoverServices(Peripheral& peripheral,
                          std::optional<std::vector<BluetoothUUID>> services);
    void discoverCharacteristics(Peripheral& peripheral,
                                 std::optional<std::vector<BluetoothUUID>> characteristics,
                                 const std::shared_ptr<Service>& service);
    void setNotifyValue(Peripheral& peripheral, bool enabled,
                        const std::shared_ptr<Characteristic>& characteristic);

    std::weak_ptr<CentralManagerDelegate> delegate_;
    DispatchQueue& queue_;
    CentralManagerOptions options_;
    std::shared_ptr<CentralBackend> backend_;
    std::uint64_t stateObserver_ = 0;
    CentralState state_ = CentralState::unknown;
    std::uint64_t scan_ = 0;  // the backend's token of the scan in progress
    std::uint64_t scanNumber_ = 0;
    std::uint64_t nextAttempt_ = 1;
    // One object per peripheral this manager has reported.
    std::map<Uuid, std::shared_ptr<Peripheral>> peripherals_;
};

}  // namespace platform::bluetooth
