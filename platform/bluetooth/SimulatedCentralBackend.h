#pragma once
// An adapter whose peripherals a test scripts: what each advertises and how strongly, whether
// the adapter remembers it, how its connection attempts end and after how long, its services
// and characteristics, how it answers notification changes. While it runs the test can drop a
// link (with or without a reason), notify values and switch the adapter. Every answer comes on
// the main run loop after the peripheral's scripted delay in the loop's clock, so a test in
// virtual time sees time-outs and late answers exactly.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/bluetooth/CentralBackend.h"
#include "platform/core/Export.h"

namespace platform::bluetooth {

struct SimulatedService {
    BluetoothUUID uuid;
    std::vector<BluetoothUUID> characteristics;
};

struct SimulatedPeripheral {
    enum class Connection {
        connects,      // after connectionDelay
        fails,         // with connectionError after connectionDelay
        neverAnswers,  // the attempt stays pending until it is cancelled
    };

    Uuid identifier;
    // The name it gives once known; none: it gives none.
    std::optional<std::string> name;
    // The local name in its advertisements; none: it advertises none.
    std::optional<std::string> localName;
    std::vector<BluetoothUUID> advertisedServices;
    int rssi = -60;
    // Whether a scan finds it, advertisingDelay seconds after the scan starts.
    bool isAdvertising = true;
    double advertisingDelay = 0;
    // Whether the adapter remembers it, so that it can be retrieved by its identifier.
    bool isKnown = false;

    Connection connection = Connection::connects;
    double connectionDelay = 0;
    BluetoothError connectionError{14, "The connection failed."};

    std::vector<SimulatedService> services;
    // Service and characteristic discoveries answer after this, or fail with these errors.
    double discoveryDelay = 0;
    std::optional<BluetoothError> serviceDiscoveryError;
    std::optional<BluetoothError> characteristicDiscoveryError;
    // Notification changes answer after this, or fail with this error.
    double notificationDelay = 0;
    std::optional<BluetoothError> notificationError;
};

class BW_EXPORT SimulatedCentralBackend final
    : public CentralBackend,
      public std::enable_shared_from_this<SimulatedCentralBackend> {
public:
    explicit SimulatedCentralBackend(CentralState state = CentralState::poweredOn);
    ~SimulatedCentralBackend() override;
    SimulatedCentralBackend(const SimulatedCentralBackend&) = delete;
    SimulatedCentralBackend& operator=(const SimulatedCentralBackend&) = delete;

    // Adds a peripheral, or replaces the script of one with the same identifier; a scan in
    // progress finds a new one too. Links already made keep the script they began with.
    void addPeripheral(SimulatedPeripheral peripheral);
    // The adapter switches; observers hear of it on the next turn of the main loop. Below
    // powered on, scans stop and links end without a word, as when an adapter goes away.
    void setState(CentralState state);
    // The peripheral ends each of its links, with the reason or none. Answers how many ended.
    int disconnectPeripheral(const Uuid& identifier, std::optional<BluetoothError> error);
    // The peripheral notifies a value on each link that switched the characteristic's
    // notifications on. Answers on how many links it did.
    int notifyValue(const Uuid& identifier, const BluetoothUUID& characteristic, Bytes value);

    // What the test can see of the adapter.
    bool isScanning() const { return !scans_.empty(); }
    // The filter of each scan started so far, in order; none: every peripheral.
    const std::vector<UUIDFilter>& scanFilters() const { return scanFilters_; }
    int connectionAttempts(const Uuid& identifier) const;
    // Links to the peripheral that are pending (connecting) or made (connected).
    int pendingConnections(const Uuid& identifier) const;
    int connections(const Uuid& identifier) const;
    // Whether some link has the characteristic's notifications on.
    bool isNotifying(const Uuid& identifier, const BluetoothUUID& characteristic) const;
    int powerAlerts() const { return powerAlerts_; }

    CentralState state() const override { return state_; }
    std::uint64_t addStateObserver(StateObserver observer) override;
    void removeStateObserver(std::uint64_t token) override;
    void presentPowerAlert() override { ++powerAlerts_; }
    std::uint64_t startScan(UUIDFilter services, DiscoveryHandler handler) override;
    void stopScan(std::uint64_t token) override;
    std::vector<PeripheralInfo> knownPeripherals(
        const std::vector<Uuid>& identifiers) const override;
    std::uint64_t connect(const Uuid& identifier, LinkHandlers handlers) override;
    void disconnect(std::uint64_t link) override;
    void discoverServices(std::uint64_t link, UUIDFilter services,
                          DiscoveryCompletion completion) override;
    void discoverCharacteristics(std::uint64_t link, const BluetoothUUID& service,
                                 UUIDFilter characteristics,
                                 DiscoveryCompletion completion) override;
    void setNotify(std::uint64_t link, const BluetoothUUID& service,
                   const BluetoothUUID& characteristic, bool enabled,
                   NotifyCompletion completion) override;

private:
    struct Scan {
        UUIDFilter services;
        DiscoveryHandler handler;
        std::set<Uuid> reported;
    };
    struct Link {
        SimulatedPeripheral script;
        LinkHandlers handlers;
        bool isConnected = false;
        std::set<std::pair<BluetoothUUID, BluetoothUUID>> notifying;
    };

    // Runs the block after the delay on the main loop, while this backend lives.
    void after(double seconds, std::function<void(SimulatedCentralBackend&)> block);
    void scheduleDiscovery(std::uint64_t scan, const SimulatedPeripheral& peripheral);
    Link* connectedLink(std::uint64_t link);

    CentralState state_;
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, StateObserver> observers_;
    std::map<Uuid, SimulatedPeripheral> peripherals_;
    std::map<std::uint64_t, Scan> scans_;
    std::vector<UUIDFilter> scanFilters_;
    std::map<std::uint64_t, Link> links_;
    std::map<Uuid, int> attempts_;
    int powerAlerts_ = 0;
};

}  // namespace platform::bluetooth
