#pragma once
// A peripheral as a central manager reports it, with the services and characteristics found on
// it. The manager that reported it keeps one object per peripheral and updates it on the
// manager's queue, just before the delegate hears of the change. Calls need a connected link;
// without one they do nothing, and once the manager has gone, neither does anything else.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/Bluetooth.h"
#include "platform/core/Export.h"

namespace platform::bluetooth {

class CentralManager;
class Peripheral;
class Service;

class Characteristic {
public:
    const BluetoothUUID& uuid() const { return uuid_; }
    // The last value notified; none before the first.
    const std::optional<Bytes>& value() const { return value_; }
    bool isNotifying() const { return isNotifying_; }
    std::shared_ptr<Service> service() const { return service_.lock(); }

private:
    friend class CentralManager;
    Characteristic(BluetoothUUID uuid, std::weak_ptr<Service> service)
        : uuid_(std::move(uuid)), service_(std::move(service)) {}

    BluetoothUUID uuid_;
    std::weak_ptr<Service> service_;
    std::optional<Bytes> value_;
    bool isNotifying_ = false;
};

class Service {
public:
    const BluetoothUUID& uuid() const { return uuid_; }
    // In the order found; empty before a discovery.
    const std::vector<std::shared_ptr<Characteristic>>& characteristics() const {
        return characteristics_;
    }
    std::shared_ptr<Peripheral> peripheral() const { return peripheral_.lock(); }

private:
    friend class CentralManager;
    Service(BluetoothUUID uuid, std::weak_ptr<Peripheral> peripheral)
        : uuid_(std::move(uuid)), peripheral_(std::move(peripheral)) {}

    BluetoothUUID uuid_;
    std::weak_ptr<Peripheral> peripheral_;
    std::vector<std::shared_ptr<Characteristic>> characteristics_;
};

// Each call answers through the delegate, later, on the manager's queue, with an error when
// the peripheral refused. The delegate is held weakly.
class BW_EXPORT PeripheralDelegate {
public:
    virtual ~PeripheralDelegate();
    virtual void peripheralDidDiscoverServices(Peripheral& peripheral,
                                               const std::optional<BluetoothError>& error);
    virtual void peripheralDidDiscoverCharacteristicsForService(
        Peripheral& peripheral, const std::shared_ptr<Service>& service,
        const std::optional<BluetoothError>& error);
    virtual void peripheralDidUpdateValueForCharacteristic(
        Peripheral& peripheral, const std::shared_ptr<Characteristic>& characteristic,
        const std::optional<BluetoothError>& error);
    virtual void peripheralDidUpdateNotificationStateForCharacteristic(
        Peripheral& peripheral, const std::shared_ptr<Characteristic>& characteristic,
        const std::optional<BluetoothError>& error);
};

class BW_EXPORT Peripheral : public std::enable_shared_from_this<Peripheral> {
public:
    const Uuid& identifier() const { return identifier_; }
    // The name it gave; none when it gave none.
    const std::optional<std::string>& name() const { return name_; }
    PeripheralState state() const { return state_; }
    // Services in the order found; empty before a discovery and after the link is lost.
    const std::vector<std::shared_ptr<Service>>& services() const { return services_; }

    std::shared_ptr<PeripheralDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PeripheralDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // Services found are added to services(), characteristics to the service's list.
    void discoverServices(std::optional<std::vector<BluetoothUUID>> services);
    void discoverCharacteristics(std::optional<std::vector<BluetoothUUID>> characteristics,
                                 const std::shared_ptr<Service>& service);
    // Switches notifications of a characteristic of this peripheral on or off.
    void setNotifyValue(bool enabled, const std::shared_ptr<Characteristic>& characteristic);

    // One line for people: "<Peripheral: identifier = …, name = …, state = …>".
    std::string description() const;

private:
    friend class CentralManager;
    Peripheral(std::weak_ptr<CentralManager> central, const PeripheralInfo& info)
        : central_(std::move(central)), identifier_(info.identifier), name_(info.name) {}

    std::weak_ptr<CentralManager> central_;
    Uuid identifier_;
    std::optional<std::string> name_;
    PeripheralState state_ = PeripheralState::disconnected;
    std::vector<std::shared_ptr<Service>> services_;
    std::weak_ptr<PeripheralDelegate> delegate_;
    // The manager's current attempt or link (0: none) and the backend's token for it.
    std::uint64_t attempt_ = 0;
    std::uint64_t link_ = 0;
};

}  // namespace platform::bluetooth
