#pragma once
// The machine's Bluetooth LE adapter as central managers use it, one per process and shared by
// every manager. It speaks in identifiers and links; the managers keep the objects (peripherals,
// services, characteristics) that their delegates see. A backend over BlueZ implements the same
// calls as the simulated one.
//
// Main thread only: every call, and every handler, which a backend calls on the main thread's
// run loop and never from inside the call that registered it. Once a scan is stopped or a link
// is disconnected by its owner, none of its handlers or completions is called again.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/bluetooth/Bluetooth.h"

namespace platform::bluetooth {

class CentralBackend {
public:
    using StateObserver = std::function<void(CentralState)>;
    using DiscoveryHandler =
        std::function<void(const PeripheralInfo&, const AdvertisementData&, int rssi)>;
    // Services or characteristics to look for; none: all of them.
    using UUIDFilter = std::optional<std::vector<BluetoothUUID>>;
    using DiscoveryCompletion = std::function<void(Result<std::vector<BluetoothUUID>>)>;
    using NotifyCompletion = std::function<void(Result<void>)>;

    // What becomes of one link. After failed or disconnected nothing more comes from it.
    struct LinkHandlers {
        std::function<void()> connected;
        std::function<void(const BluetoothError&)> failed;
        // The peripheral or the adapter ended the link, with the reason when there is one.
        std::function<void(const std::optional<BluetoothError>&)> disconnected;
        // A notified value of a characteristic whose notifications this link switched on.
        std::function<void(const BluetoothUUID& service, const BluetoothUUID& characteristic,
                           const Bytes& value)>
            valueUpdated;
    };

    virtual ~CentralBackend() = default;

    virtual CentralState state() const = 0;
    // Called after each change of the state. Answers a token that removes the observer.
    virtual std::uint64_t addStateObserver(StateObserver observer) = 0;
    virtual void removeStateObserver(std::uint64_t token) = 0;
    // Asks a person to switch the adapter on (a manager made while it is off may ask).
    virtual void presentPowerAlert() = 0;

    // Reports each advertising peripheral that advertises one of the services (any peripheral
    // without a filter) once per scan, until the scan is stopped. Answers a token for stopScan.
    virtual std::uint64_t startScan(UUIDFilter services, DiscoveryHandler handler) = 0;
    virtual void stopScan(std::uint64_t token) = 0;

    // The peripherals of these identifiers that the adapter knows, in the order asked.
    virtual std::vector<PeripheralInfo> knownPeripherals(
        const std::vector<Uuid>& identifiers) const = 0;

    // Starts a link to the peripheral; an attempt does not time out. Answers a token for the
    // calls below.
    virtual std::uint64_t connect(const Uuid& identifier, LinkHandlers handlers) = 0;
    // Ends the link or the attempt; nothing of it is reported afterwards.
    virtual void disconnect(std::uint64_t link) = 0;

    // On a connected link; a link lost meanwhile answers nothing.
    virtual void discoverServices(std::uint64_t link, UUIDFilter services,
                                  DiscoveryCompletion completion) = 0;
    virtual void discoverCharacteristics(std::uint64_t link, const BluetoothUUID& service,
                                         UUIDFilter characteristics,
                                         DiscoveryCompletion completion) = 0;
    virtual void setNotify(std::uint64_t link, const BluetoothUUID& service,
                           const BluetoothUUID& characteristic, bool enabled,
                           NotifyCompletion completion) = 0;
};

}  // namespace platform::bluetooth
