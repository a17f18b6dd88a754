/*
 * Turns the shared backend's token-based callbacks into delegate calls about Peripheral, Service
 * and Characteristic objects that the manager keeps. Every backend callback is re-posted onto the
 * manager's queue by post, where it is dropped if the manager has gone. It is then checked against
 * the scan number or the peripheral's attempt number, so that late answers from a replaced scan or
 * an ended link are ignored. dropLink resets a peripheral after failure, loss, cancel, adapter
 * power-off or destruction. There is one Peripheral object per identifier in peripherals_, reused
 * across scans and retrievals.
 */
#include "platform/bluetooth/CentralManager.h"

#include <algorithm>

#include "platform/core/DispatchQueue.h"

namespace platform::bluetooth {

// Empty defaults let a delegate override only the calls it needs; centralManagerDidUpdateState
// alone is pure virtual.
CentralManagerDelegate::~CentralManagerDelegate() = default;
void CentralManagerDelegate::centralManagerDidDiscoverPeripheral(CentralManager&,
                                                                 const std::shared_ptr<Peripheral>&,
                                                                 const AdvertisementData&, int) {}
void CentralManagerDelegate::centralManagerDidConnectPeripheral(
    CentralManager&, const std::shared_ptr<Peripheral>&) {}
void CentralManagerDelegate::centralManagerDidFailToConnectPeripheral(
    CentralManager&, const std::shared_ptr<Peripheral>&, const std::optional<BluetoothError>&) {}
void CentralManagerDelegate::centralManagerDidDisconnectPeripheral(
    CentralManager&, const std::shared_ptr<Peripheral>&, const std::optional<BluetoothError>&) {}

namespace {

// The error of a failed result, or none.
template <typename T>
std::optional<BluetoothError> errorOf(const Result<T>& result) {
    // Lets the discovery and notify completions hand the delegate no error on success and the
    // backend's error on failure.
    if (result) return std::nullopt;
    return result.error();
}

}  // namespace

// The observer and the first report capture only a weak pointer, so the backend's observer list
// never keeps the manager alive.
std::shared_ptr<CentralManager> CentralManager::make(std::weak_ptr<CentralManagerDelegate> delegate,
                                                     DispatchQueue& queue,
                                                     CentralManagerOptions options,
                                                     std::shared_ptr<CentralBackend> backend) {
    // The constructor is private, which is why the manager is built with new here rather than
    // through make_shared.
    std::shared_ptr<CentralManager> central(
        new CentralManager(std::move(delegate), queue, options, std::move(backend)));
    std::weak_ptr<CentralManager> weak = central;
    if (central->backend_) {
        // Each change in turn, even one already undone: links ended with the change.
        central->stateObserver_ = central->backend_->addStateObserver([weak](CentralState state) {
            // Passing false drops a report equal to the state already held, for example one that
            // repeats what the first report gave.
            post(weak, [state](CentralManager& self) { self.updateState(state, false); });
        });
    }
    // The delegate hears the state once it has had the chance to keep the manager.
    post(weak, [](CentralManager& self) {
        // Passing true forces the promised first delegate call even when the state is still
        // unknown, and is the only path that can raise the power alert.
        self.updateState(self.backend_ ? self.backend_->state() : CentralState::unsupported, true);
    });
    return central;
}

CentralManager::CentralManager(std::weak_ptr<CentralManagerDelegate> delegate, DispatchQueue& queue,
                               CentralManagerOptions options,
                               std::shared_ptr<CentralBackend> backend)
    : delegate_(std::move(delegate)),
      queue_(queue),
      options_(options),
      backend_(std::move(backend)) {}

// Peripheral objects can outlive the manager in their holders' hands, so each is reset to
// disconnected here. Its backend link is ended, and by the backend's contract none of that link's
// handlers run afterwards.
CentralManager::~CentralManager() {
    if (!backend_) return;
    backend_->removeStateObserver(stateObserver_);
    if (scan_) backend_->stopScan(scan_);
    for (auto& [identifier, peripheral] : peripherals_) {
        if (peripheral->link_) backend_->disconnect(peripheral->link_);
        dropLink(*peripheral);
    }
}

void CentralManager::post(const std::weak_ptr<CentralManager>& weak,
                          std::function<void(CentralManager&)> block) {
    // If the manager is already gone when the callback arrives, nothing is queued.
    auto self = weak.lock();
    if (!self) return;
    self->queue_.async([weak, block = std::move(block)] {
        // The block may drop the last other owner (a delegate replacing its manager).
        if (auto strong = weak.lock()) block(*strong);
    });
}

// For example, going from poweredOn to poweredOff stops the scan and drops every link. The
// delegate then hears only the new state: no didDisconnect is sent for those peripherals.
void CentralManager::updateState(CentralState state, bool always) {
    if (!always && state == state_) return;
    state_ = state;
    if (state != CentralState::poweredOn && backend_) {
        // The adapter ended them all; there is nothing left to report of them.
        if (scan_) backend_->stopScan(scan_);
        scan_ = 0;
        for (auto& [identifier, peripheral] : peripherals_) {
            if (peripheral->link_) backend_->disconnect(peripheral->link_);
            dropLink(*peripheral);
        }
    }
    // Limited to the first report (always true), so a power-off later in the manager's life does
    // not raise the alert.
    if (always && state == CentralState::poweredOff && options_.showPowerAlert && backend_) {
        backend_->presentPowerAlert();
    }
    if (auto delegate = delegate_.lock()) delegate->centralManagerDidUpdateState(*this);
}

std::shared_ptr<Peripheral> CentralManager::peripheralFor(const PeripheralInfo& info) {
    // operator[] inserts an empty pointer for a new identifier, and the object is then created in
    // place.
    auto& peripheral = peripherals_[info.identifier];
    if (!peripheral) {
        peripheral.reset(new Peripheral(weak_from_this(), info));
    } else if (info.name) {
        peripheral->name_ = info.name;
    }
    return peripheral;
}

void CentralManager::dropLink(Peripheral& peripheral) {
    // Callers may still hold Characteristic objects after the list is cleared, so their notifying
    // flags are reset first.
    for (auto& service : peripheral.services_) {
        for (auto& characteristic : service->characteristics_) characteristic->isNotifying_ = false;
    }
    peripheral.services_.clear();
    // Zeroing the attempt makes isCurrent reject every callback of this link that is still queued.
    peripheral.attempt_ = 0;
    peripheral.link_ = 0;
    peripheral.state_ = PeripheralState::disconnected;
}

bool CentralManager::isCurrent(const std::shared_ptr<Peripheral>& peripheral,
                               std::uint64_t attempt) const {
    // Attempt 0 never matches, because attempt numbers start at 1 and 0 marks no link.
    return peripheral && attempt != 0 && peripheral->attempt_ == attempt &&
           peripheral->central_.lock().get() == this;
}

void CentralManager::scanForPeripherals(std::optional<std::vector<BluetoothUUID>> services) {
    if (!backend_ || state_ != CentralState::poweredOn) return;
    if (scan_) backend_->stopScan(scan_);
    // The scan number tells scans apart. If scan 1 is replaced by scan 2, a discovery of scan 1
    // already queued carries 1 against scanNumber_ 2 and is dropped.
    const auto scan = ++scanNumber_;
    std::weak_ptr<CentralManager> weak = weak_from_this();
    scan_ = backend_->startScan(
        std::move(services),
        [weak, scan](const PeripheralInfo& info, const AdvertisementData& data, int rssi) {
            post(weak, [scan, info, data, rssi](CentralManager& self) {
                // A zero scan_ also drops discoveries queued before stopScan or a power-off.
                if (!self.scan_ || self.scanNumber_ != scan) return;
                auto peripheral = self.peripheralFor(info);
                if (auto delegate = self.delegate_.lock()) {
                    delegate->centralManagerDidDiscoverPeripheral(self, peripheral, data, rssi);
                }
            });
        });
}

void CentralManager::stopScan() {
    if (!scan_) return;
    // scan_ is set only after the backend check in scanForPeripherals, so backend_ is present
    // whenever this line runs.
    backend_->stopScan(scan_);
    scan_ = 0;
}

std::vector<std::shared_ptr<Peripheral>> CentralManager::retrievePeripherals(
    const std::vector<Uuid>& identifiers) {
    std::vector<std::shared_ptr<Peripheral>> found;
    if (!backend_) return found;
    // Goes through peripheralFor, so an identifier already seen in a scan yields the same object.
    for (const auto& info : backend_->knownPeripherals(identifiers)) {
        found.push_back(peripheralFor(info));
    }
    return found;
}

void CentralManager::connect(const std::shared_ptr<Peripheral>& peripheral) {
    if (!peripheral || !backend_ || state_ != CentralState::poweredOn) return;
    if (peripheral->central_.lock().get() != this) return;
    if (peripheral->state_ != PeripheralState::disconnected) return;
    // Attempt numbers are unique across all of this manager's peripherals. The first connect takes
    // 1 and leaves nextAttempt_ at 2, and a later reconnect of the same peripheral gets a new
    // number, so handlers of its earlier link no longer match.
    const auto attempt = nextAttempt_++;
    peripheral->attempt_ = attempt;
    peripheral->state_ = PeripheralState::connecting;

    std::weak_ptr<CentralManager> weak = weak_from_this();
    std::weak_ptr<Peripheral> weakPeripheral = peripheral;
    CentralBackend::LinkHandlers handlers;
    handlers.connected = [weak, weakPeripheral, attempt] {
        post(weak, [weakPeripheral, attempt](CentralManager& self) {
            auto peripheral = weakPeripheral.lock();
            if (!self.isCurrent(peripheral, attempt)) return;
            peripheral->state_ = PeripheralState::connected;
            if (auto delegate = self.delegate_.lock()) {
                delegate->centralManagerDidConnectPeripheral(self, peripheral);
            }
        });
    };
    handlers.failed = [weak, weakPeripheral, attempt](const BluetoothError& error) {
        post(weak, [weakPeripheral, attempt, error](CentralManager& self) {
            auto peripheral = weakPeripheral.lock();
            if (!self.isCurrent(peripheral, attempt)) return;
            // A failed attempt leaves the peripheral disconnected before the delegate hears of it,
            // so the delegate may call connect again at once.
            dropLink(*peripheral);
            if (auto delegate = self.delegate_.lock()) {
                delegate->centralManagerDidFailToConnectPeripheral(self, peripheral, error);
            }
        });
    };
    handlers.disconnected = [weak, weakPeripheral,
                             attempt](const std::optional<BluetoothError>& error) {
        post(weak, [weakPeripheral, attempt, error](CentralManager& self) {
            auto peripheral = weakPeripheral.lock();
            if (!self.isCurrent(peripheral, attempt)) return;
            dropLink(*peripheral);
            if (auto delegate = self.delegate_.lock()) {
                delegate->centralManagerDidDisconnectPeripheral(self, peripheral, error);
            }
        });
    };
    handlers.valueUpdated = [weak, weakPeripheral, attempt](const BluetoothUUID& serviceUUID,
                                                            const BluetoothUUID& characteristicUUID,
                                                            const Bytes& value) {
        post(weak, [weakPeripheral, attempt, serviceUUID, characteristicUUID,
                    value](CentralManager& self) {
            auto peripheral = weakPeripheral.lock();
            if (!self.isCurrent(peripheral, attempt)) return;
            // Only a characteristic already discovered on this link takes the value; a
            // notification for any other is dropped.
            for (const auto& service : peripheral->services_) {
                if (service->uuid_ != serviceUUID) continue;
                for (const auto& characteristic : service->characteristics_) {
                    if (characteristic->uuid_ != characteristicUUID) continue;
                    characteristic->value_ = value;
                    if (auto delegate = peripheral->delegate()) {
                        delegate->peripheralDidUpdateValueForCharacteristic(
                            *peripheral, characteristic, std::nullopt);
                    }
                    return;
                }
            }
        });
    };
    // link_ is stored after the call returns. This is sound only because the backend never calls a
    // handler from inside connect and every handler also goes through post.
    peripheral->link_ = backend_->connect(peripheral->identifier_, std::move(handlers));
}

void CentralManager::cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral) {
    // A zero attempt means no link and no pending attempt, so there is nothing to cancel.
    if (!peripheral || !backend_ || !peripheral->attempt_) return;
    if (peripheral->central_.lock().get() != this) return;
    backend_->disconnect(peripheral->link_);
    // A pending attempt made no link, so it is reset at once and the delegate hears nothing.
    if (peripheral->state_ != PeripheralState::connected) {
        dropLink(*peripheral);
        return;
    }
    // Zeroing the attempt rejects any callback of the old link still queued. The disconnecting
    // state keeps connect from starting a new link before the report below.
    peripheral->attempt_ = 0;
    peripheral->link_ = 0;
    peripheral->state_ = PeripheralState::disconnecting;
    std::weak_ptr<Peripheral> weakPeripheral = peripheral;
    post(weak_from_this(), [weakPeripheral](CentralManager& self) {
        auto peripheral = weakPeripheral.lock();
        // A power-off or destruction in between has already reset the peripheral to disconnected;
        // in that case no didDisconnect is sent.
        if (!peripheral || peripheral->state_ != PeripheralState::disconnecting) return;
        dropLink(*peripheral);
        if (auto delegate = self.delegate_.lock()) {
            delegate->centralManagerDidDisconnectPeripheral(self, peripheral, std::nullopt);
        }
    });
}

void CentralManager::discoverServices(Peripheral& peripheral,
                                      std::optional<std::vector<BluetoothUUID>> services) {
    if (!backend_ || peripheral.state_ != PeripheralState::connected) return;
    // The attempt is captured now, so an answer arriving after the link has ended or been replaced
    // is ignored.
    const auto attempt = peripheral.attempt_;
    std::weak_ptr<Peripheral> weakPeripheral = peripheral.weak_from_this();
    backend_->discoverServices(
        peripheral.link_, std::move(services),
        [weak = weak_from_this(), weakPeripheral,
         attempt](Result<std::vector<BluetoothUUID>> found) {
            post(weak, [weakPeripheral, attempt, found](CentralManager& self) {
                auto peripheral = weakPeripheral.lock();
                if (!self.isCurrent(peripheral, attempt)) return;
                if (found) {
                    for (const auto& uuid : found.value()) {
                        auto& list = peripheral->services_;
                        // Only unknown UUIDs are added, so repeating a discovery keeps the
                        // existing Service objects and their characteristics. Found [A] and then
                        // [A, B] leaves A once, followed by B.
                        if (std::none_of(list.begin(), list.end(),
                                         [&](const auto& known) { return known->uuid_ == uuid; })) {
                            list.push_back(
                                std::shared_ptr<Service>(new Service(uuid, weakPeripheral)));
                        }
                    }
                }
                // The delegate is called on failure too, with the backend's error and the list
                // left as it was.
                if (auto delegate = peripheral->delegate()) {
                    delegate->peripheralDidDiscoverServices(*peripheral, errorOf(found));
                }
            });
        });
}

void CentralManager::discoverCharacteristics(
    Peripheral& peripheral, std::optional<std::vector<BluetoothUUID>> characteristics,
    const std::shared_ptr<Service>& service) {
    if (!backend_ || peripheral.state_ != PeripheralState::connected) return;
    // The service must belong to this very peripheral object, not merely have a matching UUID.
    if (!service || service->peripheral().get() != &peripheral) return;
    const auto attempt = peripheral.attempt_;
    std::weak_ptr<Peripheral> weakPeripheral = peripheral.weak_from_this();
    std::weak_ptr<Service> weakService = service;
    backend_->discoverCharacteristics(
        peripheral.link_, service->uuid_, std::move(characteristics),
        [weak = weak_from_this(), weakPeripheral, weakService,
         attempt](Result<std::vector<BluetoothUUID>> found) {
            post(weak, [weakPeripheral, weakService, attempt, found](CentralManager& self) {
                auto peripheral = weakPeripheral.lock();
                auto service = weakService.lock();
                // A service no longer held by anyone, for example one cleared by dropLink, drops
                // the answer.
                if (!self.isCurrent(peripheral, attempt) || !service) return;
                if (found) {
                    for (const auto& uuid : found.value()) {
                        auto& list = service->characteristics_;
                        // Same deduplication as for services: known characteristic objects are
                        // kept, and only new UUIDs are appended.
                        if (std::none_of(list.begin(), list.end(),
                                         [&](const auto& known) { return known->uuid_ == uuid; })) {
                            list.push_back(std::shared_ptr<Characteristic>(
                                new Characteristic(uuid, weakService)));
                        }
                    }
                }
                if (auto delegate = peripheral->delegate()) {
                    delegate->peripheralDidDiscoverCharacteristicsForService(*peripheral, service,
                                                                             errorOf(found));
                }
            });
        });
}

void CentralManager::setNotifyValue(Peripheral& peripheral, bool enabled,
                                    const std::shared_ptr<Characteristic>& characteristic) {
    if (!backend_ || peripheral.state_ != PeripheralState::connected || !characteristic) return;
    auto service = characteristic->service();
    if (!service || service->peripheral().get() != &peripheral) return;
    const auto attempt = peripheral.attempt_;
    std::weak_ptr<Peripheral> weakPeripheral = peripheral.weak_from_this();
    std::weak_ptr<Characteristic> weakCharacteristic = characteristic;
    backend_->setNotify(peripheral.link_, service->uuid_, characteristic->uuid_, enabled,
                        [weak = weak_from_this(), weakPeripheral, weakCharacteristic, attempt,
                         enabled](Result<void> done) {
                            post(weak, [weakPeripheral, weakCharacteristic, attempt, enabled,
                                        done](CentralManager& self) {
                                auto peripheral = weakPeripheral.lock();
                                auto characteristic = weakCharacteristic.lock();
                                if (!self.isCurrent(peripheral, attempt) || !characteristic) return;
                                // The flag changes only on success; on failure it keeps its value
                                // and the delegate receives the error.
                                if (done) characteristic->isNotifying_ = enabled;
                                if (auto delegate = peripheral->delegate()) {
                                    delegate->peripheralDidUpdateNotificationStateForCharacteristic(
                                        *peripheral, characteristic, errorOf(done));
                                }
                            });
                        });
}

}  // namespace platform::bluetooth
