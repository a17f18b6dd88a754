/*
 * Finds, connects and drives one Bluetooth LE tester through a chain of central-manager and
 * peripheral callbacks. Initialize keeps its action, reads the time-outs and makes the manager.
 * Power-on then retrieves the remembered peripheral or starts a timed scan, whose end picks a
 * peripheral and connects it under a second timer. The connection leads to discovery of a service
 * and then a characteristic, and that discovery answers initialize. Start and stop only request
 * notifications on or off, and dispose only cancels the link; their answers come from the later
 * callbacks through the stored actions, and every status change reaches the listener through
 * changeStatus.
 */
#include "Sensing/devices/BLEDeviceBase.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <variant>

#include "Sensing/CallCopy.h"
#include "Sensing/Messages.h"
#include "Sensing/StatusChecks.h"
#include "platform/context/Context.h"
#include "platform/core/Console.h"
#include "platform/core/DispatchQueue.h"

namespace sensing {

using detail::callCopy;
using detail::disposeRefusal;
using detail::kStatusCheck;
using detail::startRefusal;
using detail::stopRefusal;
using platform::bluetooth::PeripheralState;

namespace {

// The action names that formattedStartString and formattedInitString put into the body layout.
constexpr const char* kStart = "Start";
constexpr const char* kInitialize = "Initialize";

// The number the text starts with, read as the C library reads it in the "C" locale (so the
// decimal point is "." whatever the process's locale); 0 when it starts with none. NaN also
// counts as none: a timer due at NaN would never come due and would hold up every later one.
double leadingSeconds(const std::string& text) {
    // The locale is made once, on the first call. If newlocale fails, atof reads the text in the
    // process's own locale instead. For example, "2.5s" gives 2.5, "abc" gives 0, and "nan" gives
    // 0.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const double value = cLocale ? strtod_l(text.c_str(), nullptr, cLocale) : atof(text.c_str());
    return std::isnan(value) ? 0.0 : value;
}

std::vector<platform::bluetooth::BluetoothUUID> only(
    const std::optional<platform::bluetooth::BluetoothUUID>& uuid) {
    // Without a UUID nothing matches, rather than everything.
    if (!uuid) return {};
    return {*uuid};
}

}  // namespace

// The UUID texts are only kept here; managerSetup parses them.
BLEDeviceBase::BLEDeviceBase(std::string type, std::string name,
                             std::string advertisingServiveUUIDBase, std::string serviveUUIDBase,
                             std::string characteristcUUIDBase)
    : advertisingServiveUUIDBase_(std::move(advertisingServiveUUIDBase)),
      serviveUUIDBase_(std::move(serviveUUIDBase)),
      characteristcUUIDBase_(std::move(characteristcUUIDBase)),
      type_(std::move(type)),
      name_(std::move(name)) {}

// Stops any pending time-out. Their callbacks would find the weak reference expired anyway.
BLEDeviceBase::~BLEDeviceBase() {
    if (scanTimer_) scanTimer_->invalidate();
    if (connectTimer_) connectTimer_->invalidate();
}

void BLEDeviceBase::managerSetup() {
    // The manager gets this object only as a weak delegate, so the object must already be owned by
    // a shared_ptr when this runs. Its calls arrive on the main queue.
    centralManager_ = CentralManager::make(weak_from_this(), platform::DispatchQueue::main(),
                                           {.showPowerAlert = true},
                                           platform::Context::current().bluetoothCentral());
    advertisingServiveUUID_ = BluetoothUUID::fromString(advertisingServiveUUIDBase_);
    serviceUUID_ = BluetoothUUID::fromString(serviveUUIDBase_);
    charcteristicUUID_ = BluetoothUUID::fromString(characteristcUUIDBase_);
    // An empty name leaves peripheralUUID_ as it was, so one set through setPeripheralUUID still
    // counts.
    if (!name_.empty()) peripheralUUID_ = platform::Uuid::fromString(name_);
}

// The action is stored first because every later step of finding the tester answers through
// initializeAction_. A missing option keeps the current time-out; for example, {"scanTimeout":
// "5"} alone sets 5 seconds for the scan and leaves the connect time-out at its earlier value.
void BLEDeviceBase::initialize(InitializeAction action, const std::optional<Options>& options) {
    initializeAction_ = std::move(action);
    if (options && !options->empty()) {
        if (auto found = options->find("scanTimeout"); found != options->end()) {
            scanTimeout_ = leadingSeconds(found->second);
        }
        if (auto found = options->find("connectTimeout"); found != options->end()) {
            connectTimeout_ = leadingSeconds(found->second);
        }
    }
    managerSetup();
}

void BLEDeviceBase::centralManagerDidUpdateState(CentralManager& central) {
    // Until the adapter is powered on, nothing happens and initialize stays unanswered.
    if (central.state() != platform::bluetooth::CentralState::poweredOn) return;
    if (peripheralUUID_) {
        // A remembered identifier is tried first. When the system knows no such peripheral, the
        // code falls through to a scan.
        auto known = central.retrievePeripherals({*peripheralUUID_});
        if (!known.empty()) {
            peripheral_ = known.front();
            connectPeripheral(ConnectionForm::retrieve);
            return;
        }
    }
    central.scanForPeripherals(only(advertisingServiveUUID_));
    // The choice waits for the whole scanTimeout_ rather than the first discovery, so every
    // peripheral seen in that time is compared.
    scanTimer_ = platform::Timer::scheduled(
        scanTimeout_, false,
        [weak = weak_from_this()](platform::Timer&) {
            if (auto self = weak.lock()) self->scanTimedOut();
        },
        platform::kDefaultRunLoopMode, platform::RunLoop::current());
    changeStatus(DeviceStatus::scanning);
}

void BLEDeviceBase::centralManagerDidDiscoverPeripheral(
    CentralManager&, const std::shared_ptr<Peripheral>& peripheral,
    const platform::bluetooth::AdvertisementData& advertisementData, int rssi) {
    // With a local name set, a peripheral is kept only when its advertisement carries exactly that
    // name as a string. A missing or non-string entry drops it.
    if (!advertisingLocalName_.empty()) {
        auto found = advertisementData.find(
            std::string(platform::bluetooth::kAdvertisementDataLocalNameKey));
        if (found == advertisementData.end()) return;
        const auto* localName = std::get_if<std::string>(&found->second);
        if (!localName || *localName != advertisingLocalName_) return;
    }
    // A peripheral reported more than once is added once per report, each time with that report's
    // signal strength.
    peripherals_.emplace_back(peripheral, rssi);
}

void BLEDeviceBase::scanTimedOut() {
    // A time-out before managerSetup has made a manager does nothing. The local copy keeps the
    // manager alive while its calls run.
    if (!centralManager_) return;
    auto central = centralManager_;
    if (central->isScanning()) central->stopScan();
    // The status changes before the answer, so a callback that reads status sees unInitialized.
    if (peripherals_.empty()) {
        changeStatus(DeviceStatus::unInitialized);
        callCopy(initializeAction_, DeviceReturnCode::failedToConnect,
                 formattedInitString("ScanTimeOut", "failed to scan(0 result)"));
        return;
    }
    // The strongest signal; the first found of equally strong ones.
    const Candidate* nearest = &peripherals_.front();
    // For example, readings of -70, -55 and -55 pick the second, because only a strictly greater
    // value replaces the choice.
    for (const auto& candidate : peripherals_) {
        if (candidate.second > nearest->second) nearest = &candidate;
    }
    peripheral_ = nearest->first;
    platform::Console::writeLine("nearest: " + peripheral_->description() + ", " +
                                 std::to_string(nearest->second));
    connectPeripheral(ConnectionForm::scan);
}

void BLEDeviceBase::connectPeripheral(ConnectionForm form) {
    // The connect timer starts after the request. A connection that comes first invalidates it in
    // centralManagerDidConnectPeripheral.
    centralManager_->connect(peripheral_);
    changeStatus(DeviceStatus::connecting);
    connectTimer_ = platform::Timer::scheduled(
        connectTimeout_, false,
        [weak = weak_from_this(), form](platform::Timer&) {
            if (auto self = weak.lock()) self->connectionTimedOut(form);
        },
        platform::kDefaultRunLoopMode, platform::RunLoop::current());
}

// Setting unInitialized first makes a connection that arrives after this point be ignored. The
// target is the identifier for a retrieved peripheral and the description for a scanned one, and
// it is empty when that is absent.
void BLEDeviceBase::connectionTimedOut(ConnectionForm form) {
    changeStatus(DeviceStatus::unInitialized);
    std::string target;
    if (form == ConnectionForm::retrieve) {
        target = peripheralUUID_ ? peripheralUUID_->uuidString() : std::string();
    } else {
        target = peripheral_ ? peripheral_->description() : std::string();
    }
    const std::string message =
        formattedInitString("ConnectionTimeOut", "failed to connect [" + target + "]");
    // An attempt left pending would connect later, unasked, and hold the tester's link.
    if (centralManager_ && peripheral_) centralManager_->cancelPeripheralConnection(peripheral_);
    callCopy(initializeAction_, DeviceReturnCode::failedToConnect, message);
}

void BLEDeviceBase::centralManagerDidConnectPeripheral(
    CentralManager&, const std::shared_ptr<Peripheral>& peripheral) {
    // A time-out has already ended this attempt.
    if (status_ == DeviceStatus::unInitialized) return;
    if (connectTimer_) connectTimer_->invalidate();
    // Discovery continues through this object's peripheral callbacks: services first, then
    // characteristics.
    peripheral->setDelegate(weak_from_this());
    peripheral->discoverServices(only(serviceUUID_));
}

void BLEDeviceBase::centralManagerDidFailToConnectPeripheral(
    CentralManager&, const std::shared_ptr<Peripheral>& peripheral,
    const std::optional<BluetoothError>&) {
    // Stopping the timer keeps connectionTimedOut from running for an attempt that has already
    // ended.
    if (connectTimer_) connectTimer_->invalidate();
    changeStatus(DeviceStatus::unInitialized);
    const std::string target = "failed to connect [" + peripheral->description() + "]";
    callCopy(initializeAction_, DeviceReturnCode::failedToConnect,
             "fail to connect [" + peripheral->description() + "]");
    callCopy(initializeAction_, DeviceReturnCode::failedToConnect,
             formattedInitString("FailToConnect", target));
}

void BLEDeviceBase::peripheralDidDiscoverServices(Peripheral& peripheral,
                                                  const std::optional<BluetoothError>& error) {
    // Only the first service is searched for the characteristic.
    if (error || peripheral.services().empty()) return;
    peripheral.discoverCharacteristics(only(charcteristicUUID_), peripheral.services().front());
}

void BLEDeviceBase::peripheralDidDiscoverCharacteristicsForService(
    Peripheral& peripheral, const std::shared_ptr<platform::bluetooth::Service>&,
    const std::optional<BluetoothError>& error) {
    if (error) return;
    // The answer carries the peripheral's name, empty when it has none, and its identifier, laid
    // out by peripheralText.
    changeStatus(DeviceStatus::ready);
    callCopy(initializeAction_, DeviceReturnCode::success,
             peripheralText(peripheral.name().value_or(""), peripheral.identifier().uuidString()));
}

// Takes the first characteristic of the first service, the only service that discovery searched.
std::shared_ptr<platform::bluetooth::Characteristic> BLEDeviceBase::firstCharacteristic() const {
    if (!peripheral_ || peripheral_->services().empty()) return nullptr;
    const auto& characteristics = peripheral_->services().front()->characteristics();
    return characteristics.empty() ? nullptr : characteristics.front();
}

// A refusal answers at once and leaves startAction_ as it was. Otherwise start only asks for
// notifications and waits in preRunning; the success answer comes from the notification-state
// callback.
void BLEDeviceBase::start(StartAction action) {
    if (auto refusal = startRefusal(status_)) {
        callCopy(action, refusal->code, formattedStartString(kStatusCheck, refusal->value));
        return;
    }
    startAction_ = std::move(action);
    // With no characteristic found, nothing is requested and the status stays ready.
    if (auto characteristic = firstCharacteristic()) {
        peripheral_->setNotifyValue(true, characteristic);
        changeStatus(DeviceStatus::preRunning);
    }
}

void BLEDeviceBase::peripheralDidUpdateNotificationStateForCharacteristic(
    Peripheral&, const std::shared_ptr<platform::bluetooth::Characteristic>& characteristic,
    const std::optional<BluetoothError>& error) {
    if (error) return;
    // The notify state tells which request this answers: on answers start, off answers stop and
    // returns the status to ready.
    if (characteristic->isNotifying()) {
        changeStatus(DeviceStatus::running);
        callCopy(startAction_, DeviceReturnCode::success,
                 formattedStartString("StartSensing", "succeeded"));
    } else {
        changeStatus(DeviceStatus::ready);
        callCopy(stopAction_, DeviceReturnCode::success);
    }
}

void BLEDeviceBase::peripheralDidUpdateValueForCharacteristic(
    Peripheral&, const std::shared_ptr<platform::bluetooth::Characteristic>& characteristic,
    const std::optional<BluetoothError>& error) {
    if (error || !characteristic->value()) return;
    // The base tester has no use for values; a derived one reads them here.
    [[maybe_unused]] const platform::Bytes value = *characteristic->value();
}

void BLEDeviceBase::stop(StopAction action) {
    if (auto refusal = stopRefusal(status_)) {
        callCopy(action, *refusal);
        return;
    }
    // Stop, too, answers later, when notifications are reported off.
    stopAction_ = std::move(action);
    if (auto characteristic = firstCharacteristic()) {
        peripheral_->setNotifyValue(false, characteristic);
    }
}

// An allowed dispose goes on to releasePeripheral, which answers either at once or after the
// disconnection.
void BLEDeviceBase::dispose(DisposeAction action) {
    if (auto refusal = disposeRefusal(status_)) {
        callCopy(action, *refusal);
        return;
    }
    disposeAction_ = std::move(action);
    releasePeripheral();
}

void BLEDeviceBase::releasePeripheral() {
    if (!centralManager_) return;
    auto central = centralManager_;
    if (central->isScanning()) central->stopScan();
    // A tester never matched to a peripheral is reset to unInitialized and answers notInitialized.
    if (!peripheral_) {
        changeStatus(DeviceStatus::unInitialized);
        callCopy(disposeAction_, DeviceReturnCode::notInitialized);
        return;
    }
    // Connected waits for the disconnection callback to answer. Connecting or disconnecting
    // answers failedToDispose and keeps the status. Disconnected resets and answers
    // notInitialized.
    switch (peripheral_->state()) {
        case PeripheralState::connected:
            // The answer comes with the disconnection.
            central->cancelPeripheralConnection(peripheral_);
            return;
        case PeripheralState::connecting:
        case PeripheralState::disconnecting:
            callCopy(disposeAction_, DeviceReturnCode::failedToDispose);
            return;
        case PeripheralState::disconnected:
            changeStatus(DeviceStatus::unInitialized);
            callCopy(disposeAction_, DeviceReturnCode::notInitialized);
            return;
    }
}

void BLEDeviceBase::centralManagerDidDisconnectPeripheral(
    CentralManager&, const std::shared_ptr<Peripheral>&,
    const std::optional<BluetoothError>& error) {
    // A disconnection without error is taken as the answer to a requested release.
    if (!error) {
        changeStatus(DeviceStatus::unInitialized);
        callCopy(disposeAction_, DeviceReturnCode::success);
        return;
    }
    if (status_ == DeviceStatus::ready || status_ == DeviceStatus::running ||
        status_ == DeviceStatus::preRunning) {
        // The link is already gone; nobody asked for this release, so nobody hears of it.
        disposeAction_ = {};
        releasePeripheral();
    }
    // Every path ends in unInitialized, so later start and stop calls are refused with notReady.
    changeStatus(DeviceStatus::unInitialized);
}

// The action is kept for changeStatus and is heard from the next status change on.
void BLEDeviceBase::setNotifyStatus(NotifyStatusAction action) {
    notifyStatusAction_ = std::move(action);
}

void BLEDeviceBase::updateWithData(const platform::Bytes&) {}

std::string BLEDeviceBase::formattedDataString(const std::string&, const std::string&) const {
    return {};
}

std::string BLEDeviceBase::formattedDataString(const std::string&, const std::string&,
                                               const std::string&) const {
    return {};
}

// Each call stamps the body with nowDate() at the moment it is called.
std::string BLEDeviceBase::formattedStartString(const std::string& label,
                                                const std::string& dataString) const {
    return bodyMessage(nowDate(), kStart, label, dataString);
}

std::string BLEDeviceBase::formattedInitString(const std::string& label,
                                               const std::string& dataString) const {
    return bodyMessage(nowDate(), kInitialize, label, dataString);
}

// Every status change made by this class goes through here, so the listener hears of it.
// setStatus, by contrast, changes status_ without telling anyone.
void BLEDeviceBase::changeStatus(DeviceStatus status) {
    status_ = status;
    callCopy(notifyStatusAction_, status);
}

}  // namespace sensing
