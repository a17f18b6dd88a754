/*
 * A scripted Bluetooth adapter for tests. It keeps peripheral scripts, scans and links in maps,
 * and draws every scan, link and observer token from the single counter nextToken_. No answer is
 * given inline. Each one is deferred through after() onto the main run loop, and the deferred
 * block looks up its scan or link again by token. If that entry has gone (stopScan, disconnect,
 * setState below powered on) or the link is no longer connected, the block returns and the pending
 * answer is dropped. A link copies its peripheral's script at connect time and answers from that
 * copy.
 */
#include "platform/bluetooth/SimulatedCentralBackend.h"

#include <algorithm>

#include "platform/core/RunLoop.h"

namespace platform::bluetooth {

namespace {

bool contains(const std::vector<BluetoothUUID>& list, const BluetoothUUID& uuid) {
    return std::find(list.begin(), list.end(), uuid) != list.end();
}

// An absent filter passes every UUID. A present but empty list passes none.
bool passes(const CentralBackend::UUIDFilter& filter, const BluetoothUUID& uuid) {
    return !filter || contains(*filter, uuid);
}

// Keeps the list's own order, not the filter's.
std::vector<BluetoothUUID> filtered(const std::vector<BluetoothUUID>& list,
                                    const CentralBackend::UUIDFilter& filter) {
    std::vector<BluetoothUUID> result;
    for (const auto& uuid : list) {
        if (passes(filter, uuid)) result.push_back(uuid);
    }
    return result;
}

// Returns the first service with the UUID. The pointer points into the script and is only valid
// while that script is alive and unchanged.
const SimulatedService* findService(const SimulatedPeripheral& peripheral,
                                    const BluetoothUUID& uuid) {
    for (const auto& service : peripheral.services) {
        if (service.uuid == uuid) return &service;
    }
    return nullptr;
}

}  // namespace

SimulatedCentralBackend::SimulatedCentralBackend(CentralState state) : state_(state) {}

SimulatedCentralBackend::~SimulatedCentralBackend() = default;

void SimulatedCentralBackend::after(double seconds,
                                    std::function<void(SimulatedCentralBackend&)> block) {
    // Even a zero delay runs on a later turn of the main loop, never inside the caller.
    Timer::scheduled(
        seconds, false,
        [weak = weak_from_this(), block = std::move(block)](Timer&) {
            // weak_from_this is empty unless the backend is owned by a shared_ptr. In that case,
            // or once the backend is destroyed, the block never runs.
            if (auto self = weak.lock()) block(*self);
        },
        kCommonRunLoopModes, RunLoop::main());
}

void SimulatedCentralBackend::addPeripheral(SimulatedPeripheral peripheral) {
    // The identifier is copied first because the peripheral is moved into the map on the next
    // line.
    const auto identifier = peripheral.identifier;
    peripherals_[identifier] = std::move(peripheral);
    // Each running scan gets a new discovery. A replaced script that a scan has already reported
    // stays unreported, because of the scan's reported set.
    for (const auto& [token, scan] : scans_) scheduleDiscovery(token, peripherals_[identifier]);
}

void SimulatedCentralBackend::setState(CentralState state) {
    state_ = state;
    // Clearing scans and links drops their handlers without calling them. Their deferred answers
    // then find no entry and do nothing.
    if (state != CentralState::poweredOn) {
        scans_.clear();
        links_.clear();
    }
    // The state is captured now, so two quick switches reach observers as two calls, in order.
    after(0, [state](SimulatedCentralBackend& self) {
        // An observer may remove itself or others while the change goes round.
        std::vector<std::uint64_t> tokens;
        for (const auto& [token, observer] : self.observers_) tokens.push_back(token);
        for (auto token : tokens) {
            auto it = self.observers_.find(token);
            if (it == self.observers_.end()) continue;
            // The observer is copied so that it stays alive even if it erases its own entry while
            // it runs.
            auto observer = it->second;
            observer(state);
        }
    });
}

int SimulatedCentralBackend::disconnectPeripheral(const Uuid& identifier,
                                                  std::optional<BluetoothError> error) {
    int ended = 0;
    for (auto& [token, link] : links_) {
        // Pending links are skipped and not counted. Only made links end.
        if (link.script.identifier != identifier || !link.isConnected) continue;
        // The link stops counting as connected at once, so queued discoveries, notification
        // changes and values for it are dropped. The entry itself is erased later.
        link.isConnected = false;
        link.notifying.clear();
        ++ended;
        after(0, [token, error](SimulatedCentralBackend& self) {
            auto it = self.links_.find(token);
            if (it == self.links_.end()) return;
            // The handlers are moved out before the erase, so disconnected runs with the link
            // already gone and may reconnect. If disconnect(token) ran first, nothing is called.
            auto handlers = std::move(it->second.handlers);
            self.links_.erase(it);
            if (handlers.disconnected) handlers.disconnected(error);
        });
    }
    return ended;
}

int SimulatedCentralBackend::notifyValue(const Uuid& identifier,
                                         const BluetoothUUID& characteristic, Bytes value) {
    int notified = 0;
    for (auto& [token, link] : links_) {
        if (link.script.identifier != identifier || !link.isConnected) continue;
        // The count goes up once per matching pair. A characteristic UUID switched on under two
        // services of one link counts twice.
        for (const auto& [serviceUUID, characteristicUUID] : link.notifying) {
            if (characteristicUUID != characteristic) continue;
            ++notified;
            after(0,
                  [token, serviceUUID, characteristicUUID, value](SimulatedCentralBackend& self) {
                      // The block checks again that the link is connected and still notifying.
                      // Switching notifications off before this turn drops the value.
                      auto* link = self.connectedLink(token);
                      if (!link || !link->notifying.count({serviceUUID, characteristicUUID}))
                          return;
                      // The handler is copied so that the call survives the link being erased from
                      // inside it.
                      auto handler = link->handlers.valueUpdated;
                      if (handler) handler(serviceUUID, characteristicUUID, value);
                  });
        }
    }
    return notified;
}

int SimulatedCentralBackend::connectionAttempts(const Uuid& identifier) const {
    auto it = attempts_.find(identifier);
    // Every connect call counts, including calls made while the adapter is not powered on.
    return it == attempts_.end() ? 0 : it->second;
}

int SimulatedCentralBackend::pendingConnections(const Uuid& identifier) const {
    // A neverAnswers link stays counted here until it is disconnected or the adapter leaves
    // powered on.
    return static_cast<int>(std::count_if(links_.begin(), links_.end(), [&](const auto& entry) {
        return entry.second.script.identifier == identifier && !entry.second.isConnected;
    }));
}

int SimulatedCentralBackend::connections(const Uuid& identifier) const {
    return static_cast<int>(std::count_if(links_.begin(), links_.end(), [&](const auto& entry) {
        return entry.second.script.identifier == identifier && entry.second.isConnected;
    }));
}

bool SimulatedCentralBackend::isNotifying(const Uuid& identifier,
                                          const BluetoothUUID& characteristic) const {
    for (const auto& [token, link] : links_) {
        if (link.script.identifier != identifier || !link.isConnected) continue;
        for (const auto& [service, notifying] : link.notifying) {
            // Matches the characteristic under any service.
            if (notifying == characteristic) return true;
        }
    }
    return false;
}

std::uint64_t SimulatedCentralBackend::addStateObserver(StateObserver observer) {
    const auto token = nextToken_++;
    // An empty observer still uses up a token. Removing that token later does nothing.
    if (observer) observers_.emplace(token, std::move(observer));
    return token;
}

void SimulatedCentralBackend::removeStateObserver(std::uint64_t token) { observers_.erase(token); }

std::uint64_t SimulatedCentralBackend::startScan(UUIDFilter services, DiscoveryHandler handler) {
    const auto token = nextToken_++;
    // The filter is recorded even when no scan starts (adapter not on, or no handler). The
    // returned token then names no scan, and stopScan with it does nothing.
    scanFilters_.push_back(services);
    if (state_ != CentralState::poweredOn || !handler) return token;
    scans_.emplace(token, Scan{std::move(services), std::move(handler), {}});
    for (const auto& [identifier, peripheral] : peripherals_) scheduleDiscovery(token, peripheral);
    return token;
}

void SimulatedCentralBackend::scheduleDiscovery(std::uint64_t scan,
                                                const SimulatedPeripheral& peripheral) {
    const auto& filter = scans_.at(scan).services;
    // These checks use the script as it is now. The deferred block checks advertising again
    // against the script current at delivery.
    if (!peripheral.isAdvertising) return;
    // A filtered scan finds a peripheral only if at least one advertised service is in the filter.
    // A peripheral that advertises no services is found only by an unfiltered scan.
    if (filter &&
        std::none_of(peripheral.advertisedServices.begin(), peripheral.advertisedServices.end(),
                     [&](const auto& uuid) { return contains(*filter, uuid); })) {
        return;
    }
    after(peripheral.advertisingDelay,
          [scan, identifier = peripheral.identifier](SimulatedCentralBackend& self) {
              auto found = self.scans_.find(scan);
              auto script = self.peripherals_.find(identifier);
              if (found == self.scans_.end() || script == self.peripherals_.end()) return;
              const auto& peripheral = script->second;
              // The insert fails for a peripheral this scan has already reported, so each scan
              // reports a peripheral at most once.
              if (!peripheral.isAdvertising || !found->second.reported.insert(identifier).second) {
                  return;
              }
              AdvertisementData data;
              // Each key is present only when the script has a value for it.
              if (peripheral.localName) {
                  data[std::string(kAdvertisementDataLocalNameKey)] = *peripheral.localName;
              }
              if (!peripheral.advertisedServices.empty()) {
                  data[std::string(kAdvertisementDataServiceUUIDsKey)] =
                      peripheral.advertisedServices;
              }
              // The reported name is the script's name, not its advertised localName.
              const PeripheralInfo info{identifier, peripheral.name};
              const int rssi = peripheral.rssi;
              // The handler is copied so that stopScan called from inside it does not destroy the
              // function while it runs.
              auto handler = found->second.handler;
              handler(info, data, rssi);
          });
}

void SimulatedCentralBackend::stopScan(std::uint64_t token) { scans_.erase(token); }

std::vector<PeripheralInfo> SimulatedCentralBackend::knownPeripherals(
    const std::vector<Uuid>& identifiers) const {
    std::vector<PeripheralInfo> known;
    for (const auto& identifier : identifiers) {
        auto it = peripherals_.find(identifier);
        if (it != peripherals_.end() && it->second.isKnown) {
            known.push_back({identifier, it->second.name});
        }
    }
    return known;
}

std::uint64_t SimulatedCentralBackend::connect(const Uuid& identifier, LinkHandlers handlers) {
    const auto token = nextToken_++;
    // The attempt is counted before the power check.
    ++attempts_[identifier];
    // While the adapter is not powered on, no link is made. No handler is ever called, and
    // disconnect with this token does nothing.
    if (state_ != CentralState::poweredOn) return token;
    SimulatedPeripheral script;
    if (auto it = peripherals_.find(identifier); it != peripherals_.end()) {
        script = it->second;
    } else {
        // Out of range: the attempt waits, as a real one would.
        script.identifier = identifier;
        // This entry is only the copied script's, so adding the peripheral later does not answer
        // this attempt.
        script.connection = SimulatedPeripheral::Connection::neverAnswers;
    }
    const auto connection = script.connection;
    const auto delay = script.connectionDelay;
    // The link starts as pending with no notifications. Its script is a copy, so a later
    // addPeripheral leaves it unchanged.
    links_.emplace(token, Link{std::move(script), std::move(handlers), false, {}});
    switch (connection) {
        case SimulatedPeripheral::Connection::connects:
            after(delay, [token](SimulatedCentralBackend& self) {
                auto it = self.links_.find(token);
                // If the link was disconnected or already connected by then, nothing happens.
                if (it == self.links_.end() || it->second.isConnected) return;
                it->second.isConnected = true;
                auto handler = it->second.handlers.connected;
                if (handler) handler();
            });
            break;
        case SimulatedPeripheral::Connection::fails:
            after(delay, [token](SimulatedCentralBackend& self) {
                auto it = self.links_.find(token);
                if (it == self.links_.end()) return;
                // Handlers and error are taken before the erase, so failed runs with no link left
                // and may try again.
                auto handlers = std::move(it->second.handlers);
                auto error = it->second.script.connectionError;
                self.links_.erase(it);
                if (handlers.failed) handlers.failed(error);
            });
            break;
        case SimulatedPeripheral::Connection::neverAnswers:
            break;
    }
    return token;
}

// Erasing drops the handlers unheard. Pending answers for this token then find nothing.
void SimulatedCentralBackend::disconnect(std::uint64_t link) { links_.erase(link); }

SimulatedCentralBackend::Link* SimulatedCentralBackend::connectedLink(std::uint64_t link) {
    auto it = links_.find(link);
    // Pending links give null, so requests on a link that is still connecting are ignored.
    return it != links_.end() && it->second.isConnected ? &it->second : nullptr;
}

void SimulatedCentralBackend::discoverServices(std::uint64_t link, UUIDFilter services,
                                               DiscoveryCompletion completion) {
    auto* found = connectedLink(link);
    // Without a completion nothing is scheduled at all.
    if (!found || !completion) return;
    after(found->script.discoveryDelay,
          [link, services = std::move(services),
           completion = std::move(completion)](SimulatedCentralBackend& self) {
              auto* found = self.connectedLink(link);
              if (!found) return;
              if (found->script.serviceDiscoveryError) {
                  completion(*found->script.serviceDiscoveryError);
                  return;
              }
              // The UUIDs follow the script's service order. For example, services A, B, C with
              // filter {C, A} give [A, C].
              std::vector<BluetoothUUID> uuids;
              for (const auto& service : found->script.services) {
                  if (passes(services, service.uuid)) uuids.push_back(service.uuid);
              }
              completion(std::move(uuids));
          });
}

void SimulatedCentralBackend::discoverCharacteristics(std::uint64_t link,
                                                      const BluetoothUUID& service,
                                                      UUIDFilter characteristics,
                                                      DiscoveryCompletion completion) {
    auto* found = connectedLink(link);
    // There is no check that services were discovered first. Any service in the link's script
    // answers.
    if (!found || !completion) return;
    after(found->script.discoveryDelay,
          [link, service, characteristics = std::move(characteristics),
           completion = std::move(completion)](SimulatedCentralBackend& self) {
              auto* found = self.connectedLink(link);
              if (!found) return;
              if (found->script.characteristicDiscoveryError) {
                  completion(*found->script.characteristicDiscoveryError);
                  return;
              }
              // A scripted discovery error takes precedence over the missing-service error.
              const auto* scripted = findService(found->script, service);
              if (!scripted) {
                  completion(BluetoothError{
                      1, "The peripheral has no service " + service.uuidString() + "."});
                  return;
              }
              completion(filtered(scripted->characteristics, characteristics));
          });
}

void SimulatedCentralBackend::setNotify(std::uint64_t link, const BluetoothUUID& service,
                                        const BluetoothUUID& characteristic, bool enabled,
                                        NotifyCompletion completion) {
    auto* found = connectedLink(link);
    // Unlike discovery, an empty completion still schedules the change.
    if (!found) return;
    after(found->script.notificationDelay,
          [link, service, characteristic, enabled,
           completion = std::move(completion)](SimulatedCentralBackend& self) {
              auto* found = self.connectedLink(link);
              if (!found) return;
              // done keeps its default value when the change is applied.
              Result<void> done;
              // A scripted error leaves the notifying set unchanged, as does an unknown
              // characteristic.
              if (found->script.notificationError) {
                  done = *found->script.notificationError;
              } else if (const auto* scripted = findService(found->script, service);
                         !scripted || !contains(scripted->characteristics, characteristic)) {
                  done = BluetoothError{1, "The peripheral has no characteristic " +
                                               characteristic.uuidString() + "."};
              } else if (enabled) {
                  // The set makes enabling twice the same as once, and disabling a characteristic
                  // that is off does nothing.
                  found->notifying.insert({service, characteristic});
              } else {
                  found->notifying.erase({service, characteristic});
              }
              if (completion) completion(done);
          });
}

}  // namespace platform::bluetooth
