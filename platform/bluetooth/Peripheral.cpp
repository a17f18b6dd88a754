/*
 * Gives PeripheralDelegate empty default callbacks, so a delegate overrides only the ones it
 * needs. It forwards each request a Peripheral makes to the CentralManager that reported it,
 * passing the peripheral itself. It also formats a one-line text for people to read. A request
 * made after that manager is gone is dropped, and the delegate never hears of it.
 */
#include "platform/bluetooth/Peripheral.h"

#include "platform/bluetooth/CentralManager.h"

namespace platform::bluetooth {

PeripheralDelegate::~PeripheralDelegate() = default;
// Each default does nothing, so an answer the delegate does not override is ignored.
void PeripheralDelegate::peripheralDidDiscoverServices(Peripheral&,
                                                       const std::optional<BluetoothError>&) {}
void PeripheralDelegate::peripheralDidDiscoverCharacteristicsForService(
    Peripheral&, const std::shared_ptr<Service>&, const std::optional<BluetoothError>&) {}
void PeripheralDelegate::peripheralDidUpdateValueForCharacteristic(
    Peripheral&, const std::shared_ptr<Characteristic>&, const std::optional<BluetoothError>&) {}
void PeripheralDelegate::peripheralDidUpdateNotificationStateForCharacteristic(
    Peripheral&, const std::shared_ptr<Characteristic>&, const std::optional<BluetoothError>&) {}

void Peripheral::discoverServices(std::optional<std::vector<BluetoothUUID>> services) {
    // The manager is held weakly. When it has been destroyed, lock() yields null and nothing is
    // sent, so no callback follows.
    if (auto central = central_.lock()) central->discoverServices(*this, std::move(services));
}

void Peripheral::discoverCharacteristics(std::optional<std::vector<BluetoothUUID>> characteristics,
                                         const std::shared_ptr<Service>& service) {
    if (auto central = central_.lock()) {
        central->discoverCharacteristics(*this, std::move(characteristics), service);
    }
}

void Peripheral::setNotifyValue(bool enabled,
                                const std::shared_ptr<Characteristic>& characteristic) {
    if (auto central = central_.lock()) central->setNotifyValue(*this, enabled, characteristic);
}

std::string Peripheral::description() const {
    // An absent name prints as "(none)", giving for example "<Peripheral: identifier = …, name =
    // (none), state = …>". The state text comes from peripheralStateName.
    return "<Peripheral: identifier = " + identifier_.uuidString() +
           ", name = " + (name_ ? *name_ : std::string("(none)")) +
           ", state = " + std::string(peripheralStateName(state_)) + ">";
}

}  // namespace platform::bluetooth
