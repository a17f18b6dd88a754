/*
 * Exposes the library to C. Opaque structs own shared references to devices, decoders or a
 * registry copy, and each entry converts C strings, key/value arrays and
 * function-pointer-plus-context callbacks into library types before forwarding. Strings come back
 * through copyOut, which returns the full length so a caller can size a buffer and call again. A
 * NULL device handle is answered by one stateless AbsentDevice the way the controller answers an
 * unknown type and name. Type-specific entries reach their tester by dynamic cast, answering 0 or
 * "" and dropping setters when the handle holds another kind. Other entries drive the calling
 * thread's run loop and choose what the platform context captures audio from.
 */
#include "Sensing/SensingC.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Sensing/DTMFDecoder.h"
#include "Sensing/DecoderRecording.h"
#include "Sensing/DeviceController.h"
#include "Sensing/devices/BLEDeviceBase.h"
#include "Sensing/devices/VessorQB2000.h"
#include "platform/alsa/AlsaAudioInput.h"
#include "platform/audio/ClockedAudioInput.h"
#include "platform/context/Context.h"
#include "platform/core/RunLoop.h"
#include "platform/foundation/Uuid.h"

// Each handle owns one shared reference and is freed by SensingDevice_release. Freeing it drops
// only that reference, so a registered device lives on in the registry.
struct SensingDevice {
    std::shared_ptr<sensing::Device> device;
};

// Holds its own devices, as loadDevices builds them, not the live registry the controller entries
// use.
struct SensingDeviceMap {
    std::map<std::string, std::shared_ptr<sensing::Device>> devices;
};

// The controller holds no state. This handle exists only for a C caller that wants an instance,
// and every operation goes through the static entries regardless.
struct SensingDeviceController {
    sensing::DeviceController controller;
};

// Shared, so a handle from VessorQB2000_decoder keeps the tester's decoder alive and acts on the
// same object.
struct SensingDTMFDecoder {
    std::shared_ptr<sensing::DTMFDecoder> decoder;
};

// The C buffer and time stamp are the platform's, spelled in C.
static_assert(sizeof(SensingAudioQueueBuffer) == sizeof(platform::AudioQueueBuffer));
// Size alone would not catch reordered fields, so the offset of the byte count, which the audio
// callback reads, is checked as well.
static_assert(offsetof(SensingAudioQueueBuffer, audioDataByteSize) ==
              offsetof(platform::AudioQueueBuffer, audioDataByteSize));
static_assert(sizeof(SensingAudioTimeStamp) == sizeof(platform::AudioTimeStamp));

namespace {

using namespace sensing;

// A NULL string reaches the library as "", so C callers may pass NULL for any text argument.
std::string text(const char* value) { return value ? std::string(value) : std::string(); }

// pairs is key, value, key, value, … and ends at the first pair with a NULL in either slot.
// Example: {"a","1","b",NULL} gives {a: "1"}. A NULL array gives no options, while an array whose
// first slot is NULL gives empty options. A key given twice keeps its later value.
std::optional<Options> options(const char* const* pairs) {
    if (!pairs) return std::nullopt;
    Options result;
    for (; pairs[0] && pairs[1]; pairs += 2) result[pairs[0]] = pairs[1];
    return result;
}

// Copies at most size - 1 bytes plus a terminator, and returns the full length either way.
// Example: "abcdef" into size 4 writes "abc" and returns 6, so the caller retries with 7. A NULL
// buffer or size 0 writes nothing and just reports the length.
size_t copyOut(const std::string& value, char* buffer, size_t size) {
    if (buffer && size > 0) {
        size_t count = std::min(value.size(), size - 1);
        std::memcpy(buffer, value.data(), count);
        buffer[count] = '\0';
    }
    return value.size();
}

// A NULL function pointer gives an empty callback, which the library tests before calling, so NULL
// means "no answer wanted". The text pointer borrows a string the library passes by reference, so
// a C callback should copy it rather than keep the pointer.
InitializeAction codeTextAction(SensingCodeTextAction action, void* context) {
    if (!action) return {};
    return [action, context](DeviceReturnCode code, const std::string& message) {
        action(context, rawValue(code), message.c_str());
    };
}

// Serves both stop and dispose callbacks, which carry only a code.
StopAction codeAction(SensingCodeAction action, void* context) {
    if (!action) return {};
    return [action, context](DeviceReturnCode code) { action(context, rawValue(code)); };
}

// The context is stored and handed back on every status change, so it must stay valid while the
// device can still report.
NotifyStatusAction statusAction(SensingStatusAction action, void* context) {
    if (!action) return {};
    return [action, context](DeviceStatus status) { action(context, rawValue(status)); };
}

// A null device gives a NULL handle, never a handle to nothing. Each call allocates a new handle,
// so two handles to one device are different pointers and each needs its own release.
SensingDevice* handle(std::shared_ptr<Device> device) {
    if (!device) return nullptr;
    return new SensingDevice{std::move(device)};
}

// Same rule for decoders: null gives NULL, and each call allocates a handle to release.
SensingDTMFDecoder* handle(std::shared_ptr<DTMFDecoder> decoder) {
    if (!decoder) return nullptr;
    return new SensingDTMFDecoder{std::move(decoder)};
}

// What a NULL device handle stands for: a device that does not exist, answered as the facade
// answers for a type and name it does not know.
class AbsentDevice final : public Device {
public:
    std::string type() const override { return {}; }
    void setType(const std::string&) override {}
    std::string name() const override { return {}; }
    void setName(const std::string&) override {}
    DeviceStatus status() const override { return DeviceStatus::unknown; }
    void setStatus(DeviceStatus) override {}
    // Matches initializeDeviceInner's answer for an unmade device: 7 with empty text.
    void initialize(InitializeAction action, const std::optional<Options>&) override {
        if (action) action(DeviceReturnCode::noDeviceTypeAndName, "");
    }
    // Matches startSensing's answer for a missing device, formatted text included.
    void start(StartAction action) override {
        if (!action) return;
        action(DeviceReturnCode::noDeviceTypeAndName,
               DeviceController::formattedErrorString("noDeviceTypeAndName", "discoveryFailed"));
    }
    // Stop and dispose answer 7 with no text, as the controller does for a missing device.
    void stop(StopAction action) override {
        if (action) action(DeviceReturnCode::noDeviceTypeAndName);
    }
    void dispose(DisposeAction action) override {
        if (action) action(DeviceReturnCode::noDeviceTypeAndName);
    }
    void setNotifyStatus(NotifyStatusAction) override {}
};

// A NULL handle answers through AbsentDevice. It keeps no state and ignores every setter, so one
// instance serves every NULL handle.
Device& deviceOf(SensingDevice* handle) {
    static AbsentDevice absent;
    return handle ? *handle->device : absent;
}

// The tone tester behind a handle, or none for NULL and for another kind of device.
VessorQB2000* toneTester(SensingDevice* device) {
    return device ? dynamic_cast<VessorQB2000*>(device->device.get()) : nullptr;
}

// The raw pointer is only used within the entry that asks for it; the handle keeps the decoder
// alive meanwhile.
DTMFDecoder* decoderOf(SensingDTMFDecoder* handle) {
    return handle ? handle->decoder.get() : nullptr;
}

// A tone tester's field through its accessors: none's answer (0, "") where the handle holds
// no tone tester, and a value to set goes nowhere.
double toneSeconds(SensingDevice* device, double (VessorQB2000::*field)() const) {
    auto* tester = toneTester(device);
    return tester ? (tester->*field)() : 0.0;
}

// A value for a handle that holds no tester is dropped without any error signal.
void setToneSeconds(SensingDevice* device, void (VessorQB2000::*setter)(double), double seconds) {
    if (auto* tester = toneTester(device)) (tester->*setter)(seconds);
}

size_t copyOutToneDigit(SensingDevice* device, const std::string& (VessorQB2000::*field)() const,
                        char* buffer, size_t size) {
    auto* tester = toneTester(device);
    // With no tester the empty string goes out, so the call returns 0 and writes "" if there is a
    // buffer.
    return copyOut(tester ? (tester->*field)() : std::string(), buffer, size);
}

void setToneDigit(SensingDevice* device, void (VessorQB2000::*setter)(const std::string&),
                  const char* digit) {
    // A NULL digit is stored as "" rather than being ignored.
    if (auto* tester = toneTester(device)) (tester->*setter)(text(digit));
}

// Bluetooth LE testers: the handle's device as one, or none.
std::shared_ptr<BLEDeviceBase> bleDevice(SensingDevice* device) {
    if (!device) return nullptr;
    // The shared-pointer cast keeps the device alive while an entry works on it, even if the
    // registry drops it meanwhile.
    return std::dynamic_pointer_cast<BLEDeviceBase>(device->device);
}

// A tester's message builder, reached through its entry: "" where the handle holds no such
// tester.
template <typename Tester>
size_t copyOutMessage(const Tester* tester,
                      std::string (Tester::*build)(const std::string&, const std::string&) const,
                      const char* label, const char* dataString, char* buffer, size_t size) {
    // The build's parameter count picks this overload or the next one. The two-string form is
    // chosen for label and data.
    return copyOut(tester ? (tester->*build)(text(label), text(dataString)) : std::string(), buffer,
                   size);
}

// The three-string form passes a caller-given nowDate through, which selects formattedDataString's
// overload that takes it.
template <typename Tester>
size_t copyOutMessage(const Tester* tester,
                      std::string (Tester::*build)(const std::string&, const std::string&,
                                                   const std::string&) const,
                      const char* label, const char* nowDate, const char* dataString, char* buffer,
                      size_t size) {
    return copyOut(
        tester ? (tester->*build)(text(label), text(nowDate), text(dataString)) : std::string(),
        buffer, size);
}

// A Bluetooth LE tester's text field: "" where the handle holds no such tester.
size_t copyOutBLEText(SensingDevice* device, const std::string& (BLEDeviceBase::*field)() const,
                      char* buffer, size_t size) {
    // ble is held for the whole copy, so the referenced string outlives the read.
    auto ble = bleDevice(device);
    return copyOut(ble ? (*ble.*field)() : std::string(), buffer, size);
}

}  // namespace

// Lets other library code hand a device to C. The caller owns the handle and frees it with
// SensingDevice_release.
SensingDevice* sensing::deviceHandle(std::shared_ptr<Device> device) {
    return handle(std::move(device));
}

extern "C" {

// Strings and options are copied before the call, so the C arrays need to stay valid only for this
// call. The two contexts, though, travel with the callbacks and must last until the library stops
// answering.
void DeviceController_initializeDeviceWithDeviceType_deviceName_action_notifyStatusAction_options(
    const char* deviceType, const char* deviceName, SensingCodeTextAction action,
    void* actionContext, SensingStatusAction notifyStatusAction, void* notifyStatusContext,
    const char* const* pairs) {
    DeviceController::initializeDevice(
        text(deviceType), text(deviceName), codeTextAction(action, actionContext),
        statusAction(notifyStatusAction, notifyStatusContext), options(pairs));
}

void DeviceController_startSensingWithDeviceType_deviceName_action_options(
    const char* deviceType, const char* deviceName, SensingCodeTextAction action, void* context,
    const char* const* pairs) {
    // The options are converted but the controller ignores them for start, stop and dispose.
    DeviceController::startSensing(text(deviceType), text(deviceName),
                                   codeTextAction(action, context), options(pairs));
}

void DeviceController_stopSensingWithDeviceType_deviceName_action_options(
    const char* deviceType, const char* deviceName, SensingCodeAction action, void* context,
    const char* const* pairs) {
    DeviceController::stopSensing(text(deviceType), text(deviceName), codeAction(action, context),
                                  options(pairs));
}

void DeviceController_disposeDeviceWithDeviceType_deviceName_action_options(
    const char* deviceType, const char* deviceName, SensingCodeAction action, void* context,
    const char* const* pairs) {
    DeviceController::disposeDevice(text(deviceType), text(deviceName), codeAction(action, context),
                                    options(pairs));
}

int64_t DeviceController_getDeviceStatusWithDeviceType_deviceName(const char* deviceType,
                                                                  const char* deviceName) {
    // Returns 0 (unknown) when no device is registered under the type and name.
    return rawValue(DeviceController::getDeviceStatus(text(deviceType), text(deviceName)));
}

size_t DeviceController_nowDate(char* buffer, size_t size) {
    // Follows copyOut: pass NULL and 0 to learn the length first.
    return copyOut(DeviceController::nowDate(), buffer, size);
}

size_t DeviceController_formattedErrorString_dataString(const char* label, const char* dataString,
                                                        char* buffer, size_t size) {
    return copyOut(DeviceController::formattedErrorString(text(label), text(dataString)), buffer,
                   size);
}

// Example: 5 writes 5 and returns 1, while 8 returns 0 and leaves *status untouched. status may be
// NULL to test the value only.
int DeviceStatus_initWithRawValue(int64_t value, int64_t* status) {
    auto converted = deviceStatusFromRawValue(value);
    if (!converted) return 0;
    if (status) *status = rawValue(*converted);
    return 1;
}

// Same contract as the status entry, over 0..27.
int DeviceReturnCode_initWithRawValue(int64_t value, int64_t* code) {
    auto converted = deviceReturnCodeFromRawValue(value);
    if (!converted) return 0;
    if (code) *code = rawValue(*converted);
    return 1;
}

SensingDevice* DeviceController_getDeviceWithDeviceType_deviceName(const char* deviceType,
                                                                   const char* deviceName) {
    // The new handle shares the registry's device. If a later initialize replaces that entry, the
    // handle still reaches the old device.
    return handle(DeviceController::getDevice(text(deviceType), text(deviceName)));
}

SensingDevice* VessorQB2000_initWithType_name(const char* type, const char* name) {
    // Makes a tester outside the registry, so the controller entries, which look up by type and
    // name, never see it.
    return handle(VessorQB2000::create(text(type), text(name)));
}

// Deleting NULL does nothing, so releasing a NULL handle is allowed.
void SensingDevice_release(SensingDevice* device) { delete device; }

size_t Device_type(SensingDevice* device, char* buffer, size_t size) {
    // A NULL handle answers "" and 0.
    return copyOut(deviceOf(device).type(), buffer, size);
}

void Device_setType(SensingDevice* device, const char* type) {
    // Goes through deviceOf, so setting on a NULL handle is ignored.
    deviceOf(device).setType(text(type));
}

size_t Device_name(SensingDevice* device, char* buffer, size_t size) {
    return copyOut(deviceOf(device).name(), buffer, size);
}

void Device_setName(SensingDevice* device, const char* name) {
    deviceOf(device).setName(text(name));
}

// A NULL handle answers 0 (unknown).
int64_t Device_status(SensingDevice* device) { return rawValue(deviceOf(device).status()); }

void Device_setStatus(SensingDevice* device, int64_t status) {
    // A value outside 0..7 is no status at all; the device keeps its own.
    if (auto converted = deviceStatusFromRawValue(status)) deviceOf(device).setStatus(*converted);
}

void Device_initializeWithAction_options(SensingDevice* device, SensingCodeTextAction action,
                                         void* context, const char* const* pairs) {
    // A NULL handle answers 7 through the callback instead of doing nothing.
    deviceOf(device).initialize(codeTextAction(action, context), options(pairs));
}

void Device_startWithAction(SensingDevice* device, SensingCodeTextAction action, void* context) {
    // A NULL handle answers 7 with the same start-style text as the controller.
    deviceOf(device).start(codeTextAction(action, context));
}

void Device_stopWithAction(SensingDevice* device, SensingCodeAction action, void* context) {
    // A NULL handle answers 7 through the callback.
    deviceOf(device).stop(codeAction(action, context));
}

void Device_disposeWithAction(SensingDevice* device, SensingCodeAction action, void* context) {
    // A NULL handle answers 7 through the callback.
    deviceOf(device).dispose(codeAction(action, context));
}

void Device_setNotifyStatusWithAction(SensingDevice* device, SensingStatusAction action,
                                      void* context) {
    // A NULL handle ignores the callback.
    deviceOf(device).setNotifyStatus(statusAction(action, context));
}

int QB2000Status_initWithRawValue(int64_t value, int64_t* status) {
    auto converted = qb2000StatusFromRawValue(value);
    if (!converted) return 0;
    // Returns 0 for a value qb2000StatusFromRawValue rejects, leaving *status untouched. status
    // may be NULL.
    if (status) *status = static_cast<int64_t>(*converted);
    return 1;
}

void DeviceController_initializeDeviceInnerWithDeviceType_deviceName_action_notifyStatusAction_options(
    const char* deviceType, const char* deviceName, SensingCodeTextAction action,
    void* actionContext, SensingStatusAction notifyStatusAction, void* notifyStatusContext,
    const char* const* pairs) {
    // Unlike the initialize entry, the registered device is replaced or erased without being
    // disposed of first.
    DeviceController::initializeDeviceInner(
        text(deviceType), text(deviceName), codeTextAction(action, actionContext),
        statusAction(notifyStatusAction, notifyStatusContext), options(pairs));
}

SensingDeviceMap* DeviceController_loadDevices(void) {
    // Builds a fresh map by calling loadDevices again, so its devices are new instances, not the
    // registered ones. Free the map with SensingDeviceMap_release.
    return new SensingDeviceMap{DeviceController::loadDevices()};
}

// A NULL map counts as 0.
size_t SensingDeviceMap_count(const SensingDeviceMap* map) { return map ? map->devices.size() : 0; }

size_t SensingDeviceMap_keyAtIndex(const SensingDeviceMap* map, size_t index, char* buffer,
                                   size_t size) {
    // An index past the end or a NULL map copies "" and returns 0.
    if (!map || index >= map->devices.size()) return copyOut({}, buffer, size);
    // Index follows std::map's sorted key order, reached by stepping from the start, so walking
    // every index costs quadratic time.
    return copyOut(std::next(map->devices.begin(), static_cast<std::ptrdiff_t>(index))->first,
                   buffer, size);
}

// key has the "type___name" form that deviceKey builds.
SensingDevice* SensingDeviceMap_deviceForKey(const SensingDeviceMap* map, const char* key) {
    if (!map) return nullptr;
    auto found = map->devices.find(text(key));
    // Each call returns a new handle sharing the map's device.
    return found == map->devices.end() ? nullptr : handle(found->second);
}

// Handles taken from the map hold their own references and stay usable after the map is freed.
void SensingDeviceMap_release(SensingDeviceMap* map) { delete map; }

// Each call allocates a stateless instance to be freed with SensingDeviceController_release.
SensingDeviceController* DeviceController_init(void) { return new SensingDeviceController{}; }

void SensingDeviceController_release(SensingDeviceController* controller) { delete controller; }

void VessorQB2000_doAction(SensingDevice* device) {
    // Does nothing for NULL or for a device of another type.
    if (auto* tester = toneTester(device)) tester->doAction();
}

int64_t VessorQB2000_qbstatus(SensingDevice* device) {
    auto* tester = toneTester(device);
    // Answers 0 when the handle holds no tester.
    return tester ? static_cast<int64_t>(tester->qbstatus()) : 0;
}

SensingDTMFDecoder* VessorQB2000_decoder(SensingDevice* device) {
    auto* tester = toneTester(device);
    // A new decoder handle, NULL when there is no tester or the tester has no decoder.
    return tester ? handle(tester->decoder()) : nullptr;
}

size_t VessorQB2000_formattedStartString_dataString(SensingDevice* device, const char* label,
                                                    const char* dataString, char* buffer,
                                                    size_t size) {
    // "" and 0 when the handle holds no tester, following copyOut otherwise.
    return copyOutMessage(toneTester(device), &VessorQB2000::formattedStartString, label,
                          dataString, buffer, size);
}

size_t VessorQB2000_formattedInitString_dataString(SensingDevice* device, const char* label,
                                                   const char* dataString, char* buffer,
                                                   size_t size) {
    // Same fallback as the start string.
    return copyOutMessage(toneTester(device), &VessorQB2000::formattedInitString, label, dataString,
                          buffer, size);
}

size_t VessorQB2000_formattedDataString_nowDate_dataString(SensingDevice* device, const char* label,
                                                           const char* nowDate,
                                                           const char* dataString, char* buffer,
                                                           size_t size) {
    // The caller's nowDate is passed through rather than taking the current time.
    return copyOutMessage(toneTester(device), &VessorQB2000::formattedDataString, label, nowDate,
                          dataString, buffer, size);
}

size_t VessorQB2000_formattedDataString_dataString(SensingDevice* device, const char* label,
                                                   const char* dataString, char* buffer,
                                                   size_t size) {
    // The two-string overload, without a nowDate argument.
    return copyOutMessage(toneTester(device), &VessorQB2000::formattedDataString, label, dataString,
                          buffer, size);
}

void VessorQB2000_setnotifyConnectingStatus(SensingDevice* device, SensingBoolAction action,
                                            void* context) {
    auto* tester = toneTester(device);
    // Without a tester, nothing changes and no callback is kept.
    if (!tester) return;
    std::function<void(bool)> connecting;
    // A NULL action installs an empty callback, clearing any earlier one. true and false reach C
    // as 1 and 0.
    if (action) connecting = [action, context](bool value) { action(context, value ? 1 : 0); };
    tester->setnotifyConnectingStatus(std::move(connecting));
}

double VessorQB2000_detectInterval(SensingDevice* device) {
    // All timing values are in seconds, and read 0.0 without a tester.
    return toneSeconds(device, &VessorQB2000::detectInterval);
}

void VessorQB2000_setDetectInterval(SensingDevice* device, double seconds) {
    // Dropped without a tester.
    setToneSeconds(device, &VessorQB2000::setDetectInterval, seconds);
}

double VessorQB2000_preparingTimeout(SensingDevice* device) {
    // Reads 0.0 without a tester.
    return toneSeconds(device, &VessorQB2000::preparingTimeout);
}

void VessorQB2000_setPreparingTimeout(SensingDevice* device, double seconds) {
    // Dropped without a tester.
    setToneSeconds(device, &VessorQB2000::setPreparingTimeout, seconds);
}

double VessorQB2000_waitingTimeout(SensingDevice* device) {
    // Reads 0.0 without a tester.
    return toneSeconds(device, &VessorQB2000::waitingTimeout);
}

void VessorQB2000_setWaitingTimeout(SensingDevice* device, double seconds) {
    // Dropped without a tester.
    setToneSeconds(device, &VessorQB2000::setWaitingTimeout, seconds);
}

double VessorQB2000_measurementTimeout(SensingDevice* device) {
    // Reads 0.0 without a tester.
    return toneSeconds(device, &VessorQB2000::measurementTimeout);
}

void VessorQB2000_setMeasurementTimeout(SensingDevice* device, double seconds) {
    // Dropped without a tester.
    setToneSeconds(device, &VessorQB2000::setMeasurementTimeout, seconds);
}

size_t VessorQB2000_fstdata(SensingDevice* device, char* buffer, size_t size) {
    // "" and 0 without a tester.
    return copyOutToneDigit(device, &VessorQB2000::fstdata, buffer, size);
}

void VessorQB2000_setFstdata(SensingDevice* device, const char* digit) {
    // Dropped without a tester. NULL is stored as "".
    setToneDigit(device, &VessorQB2000::setFstdata, digit);
}

size_t VessorQB2000_snddata(SensingDevice* device, char* buffer, size_t size) {
    // "" and 0 without a tester.
    return copyOutToneDigit(device, &VessorQB2000::snddata, buffer, size);
}

void VessorQB2000_setSnddata(SensingDevice* device, const char* digit) {
    // Dropped without a tester. NULL is stored as "".
    setToneDigit(device, &VessorQB2000::setSnddata, digit);
}

size_t VessorQB2000_trddata(SensingDevice* device, char* buffer, size_t size) {
    // "" and 0 without a tester.
    return copyOutToneDigit(device, &VessorQB2000::trddata, buffer, size);
}

void VessorQB2000_setTrddata(SensingDevice* device, const char* digit) {
    // Dropped without a tester. NULL is stored as "".
    setToneDigit(device, &VessorQB2000::setTrddata, digit);
}

int VessorQB2000_er01(SensingDevice* device) {
    auto* tester = toneTester(device);
    // 1 only when there is a tester and its flag is set.
    return tester && tester->er01() ? 1 : 0;
}

void VessorQB2000_setEr01(SensingDevice* device, int er01) {
    // Any nonzero integer sets the flag.
    if (auto* tester = toneTester(device)) tester->setEr01(er01 != 0);
}

void VessorQB2000_setQbstatus(SensingDevice* device, int64_t qbstatus) {
    auto* tester = toneTester(device);
    // A value outside 0..11 is no protocol state; the tester keeps its own.
    auto converted = qb2000StatusFromRawValue(qbstatus);
    // Nothing happens unless both the handle holds a tester and the value converts.
    if (tester && converted) tester->setQbstatus(*converted);
}

// A standalone decoder tied to no tester.
SensingDTMFDecoder* DTMFDecoder_init(void) { return handle(std::make_shared<DTMFDecoder>()); }

// Frees the handle only; a tester sharing the decoder keeps it.
void SensingDTMFDecoder_release(SensingDTMFDecoder* decoder) { delete decoder; }

void DTMFDecoder_startRecording(SensingDTMFDecoder* decoder) {
    // NULL or empty decoder handles make these calls do nothing.
    if (auto* found = decoderOf(decoder)) found->startRecording();
}

void DTMFDecoder_stopRecording(SensingDTMFDecoder* decoder) {
    if (auto* found = decoderOf(decoder)) found->stopRecording();
}

void DTMFDecoder_resetBuffer(SensingDTMFDecoder* decoder) {
    if (auto* found = decoderOf(decoder)) found->resetBuffer();
}

const char* DTMFDecoder_getDetectBuffer(SensingDTMFDecoder* decoder) {
    auto* found = decoderOf(decoder);
    // "" for NULL, otherwise the decoder's own pointer, not a copy.
    return found ? found->getDetectBuffer() : "";
}

int DTMFDecoder_getBufferChanged(SensingDTMFDecoder* decoder) {
    auto* found = decoderOf(decoder);
    // 1 only when there is a decoder and its flag is set.
    return found && found->getBufferChanged() ? 1 : 0;
}

void DTMFDecoder_setBufferChanged(SensingDTMFDecoder* decoder, int changed) {
    // Any nonzero integer sets the flag.
    if (auto* found = decoderOf(decoder)) found->setBufferChanged(changed != 0);
}

void DTMFDecoder_loadSettings(SensingDTMFDecoder* decoder) {
    if (auto* found = decoderOf(decoder)) found->loadSettings();
}

void DTMFDecoder_setNoiseLevel(SensingDTMFDecoder* decoder, float level) {
    // Dropped for a NULL handle.
    if (auto* found = decoderOf(decoder)) found->setNoiseLevel(level);
}

void DTMFDecoder_setPowerMethod(SensingDTMFDecoder* decoder, int64_t method) {
    if (auto* found = decoderOf(decoder)) found->setPowerMethod(method);
}

float DTMFDecoder_getNoiseLevel(SensingDTMFDecoder* decoder) {
    auto* found = decoderOf(decoder);
    // 0.0 for a NULL handle.
    return found ? found->getNoiseLevel() : 0.0f;
}

int64_t DTMFDecoder_getPowerMethod(SensingDTMFDecoder* decoder) {
    auto* found = decoderOf(decoder);
    // 0 for a NULL handle.
    return found ? found->getPowerMethod() : 0;
}

int32_t DTMFDecoder_getLedBin(SensingDTMFDecoder* decoder) {
    auto* found = decoderOf(decoder);
    // 0 for a NULL handle.
    return found ? found->getLedBin() : 0;
}

void DTMFDecoder_setLedbin(SensingDTMFDecoder* decoder, int32_t ledbin) {
    if (auto* found = decoderOf(decoder)) found->setLedbin(ledbin);
}

void DTMFDecoder_copyBuffer(SensingDTMFDecoder* decoder) {
    if (auto* found = decoderOf(decoder)) found->copyBuffer();
}

int32_t DTMFDecoder_lastcount(SensingDTMFDecoder* decoder) {
    auto* found = decoderOf(decoder);
    return found ? found->lastcount() : 0;
}

void DTMFDecoder_setLastcount(SensingDTMFDecoder* decoder, int32_t lastcount) {
    if (auto* found = decoderOf(decoder)) found->setLastcount(lastcount);
}

const double* DTMFDecoder_currentFreqs(SensingDTMFDecoder* decoder) {
    auto* found = decoderOf(decoder);
    // NULL for a NULL handle; otherwise the decoder's own pointer.
    return found ? found->currentFreqs() : nullptr;
}

void DTMFDecoder_setCurrentFreqs(SensingDTMFDecoder* decoder, const double* currentFreqs) {
    // The pointer goes to the decoder as given; the array is not copied here.
    if (auto* found = decoderOf(decoder)) found->setCurrentFreqs(currentFreqs);
}

int DTMFDecoder_running(SensingDTMFDecoder* decoder) {
    auto* found = decoderOf(decoder);
    return found && found->running() ? 1 : 0;
}

void DTMFDecoder_setRunning(SensingDTMFDecoder* decoder, int running) {
    // Any nonzero integer sets running.
    if (auto* found = decoderOf(decoder)) found->setRunning(running != 0);
}

void* DTMFDecoder_recordState(SensingDTMFDecoder* decoder) {
    auto* found = decoderOf(decoder);
    // The address of whatever recordState returns, or NULL without a decoder.
    return found ? &found->recordState() : nullptr;
}

double DTMFDecoder_bandPassFilter(int band, double sample) {
    // The band indexes the shared history and the coefficient table.
    if (band < 0 || band > 7) return 0;
    return bandPassFilter(band, sample);
}

// Free function, not tied to any decoder handle.
char DTMFDecoder_lookupDTMFCode(void) { return lookupDTMFCode(); }

void DTMFDecoder_AudioInputCallback(void* userData, void* queue, SensingAudioQueueBuffer* buffer,
                                    const SensingAudioTimeStamp* startTime, uint32_t packetCount,
                                    const void* packetDescriptions) {
    // No queue of the library's reaches a C caller, so none gets the buffer back.
    (void)queue;
    // Without user data or a buffer, nothing is forwarded.
    if (!userData || !buffer) return;
    // Rebuilds the platform buffer field by field from the C struct instead of casting it, so only
    // these three fields reach the decoder.
    platform::AudioQueueBuffer delivered{buffer->audioData, buffer->audioDataBytesCapacity,
                                         buffer->audioDataByteSize};
    // A NULL start time is passed on as sample time 0.
    platform::AudioTimeStamp time{startTime ? startTime->sampleTime : 0};
    AudioInputCallback(userData, nullptr, &delivered, &time, packetCount, packetDescriptions);
}

// Each run entry drives the calling thread's current run loop. runOnce reports through its 1 or 0
// result whether the loop did anything.
void RunLoop_runForSeconds(double seconds) { platform::RunLoop::current().runFor(seconds); }

void RunLoop_run(void) { platform::RunLoop::current().run(); }

int RunLoop_runOnce(void) { return platform::RunLoop::current().runOnce() ? 1 : 0; }

void RunLoop_stop(void) { platform::RunLoop::current().stop(); }

// Switches only the current thread's loop.
void RunLoop_useVirtualClock(void) { platform::RunLoop::current().useVirtualClock(); }

void RunLoop_useRealClock(void) { platform::RunLoop::current().useRealClock(); }

void AudioInput_useDefaultCaptureDevice(void) {
    // The context makes the default device's backend when a session first asks.
    platform::Context::current().setAudioInput(nullptr);
}

int AudioInput_useCaptureDeviceWithName(const char* name) {
    // NULL or "" returns 0 and leaves the current choice unchanged.
    if (!name || !*name) return 0;
    platform::AlsaCaptureSettings settings;
    settings.device = name;
    platform::Context::current().setAudioInput(
        platform::AlsaAudioBackend::make(std::move(settings)));
    // 1 once the backend is stored in the context.
    return 1;
}

int AudioInput_useRecordingWithPath(const char* path, char* reason, size_t size) {
    if (!path || !*path) {
        // The reason follows copyOut and is written only on failure.
        copyOut("no recording given", reason, size);
        return 0;
    }
    auto recording = openDecoderRecording(path);
    if (!recording) {
        // The opening error's description tells the caller why the recording was refused.
        copyOut(recording.error().description, reason, size);
        return 0;
    }
    platform::Context::current().setAudioInput(
        platform::ClockedAudioBackend::make(std::move(recording.value())));
    return 1;
}

// 1 when the handle's device is a BLEDeviceBase; 0 for NULL or any other kind.
int BLEDeviceBase_isBLEDevice(SensingDevice* device) { return bleDevice(device) ? 1 : 0; }

size_t BLEDeviceBase_advertisingServiveUUIDBase(SensingDevice* device, char* buffer, size_t size) {
    // The next three entries copy "" and return 0 unless the handle holds a Bluetooth LE tester.
    return copyOutBLEText(device, &BLEDeviceBase::advertisingServiveUUIDBase, buffer, size);
}

size_t BLEDeviceBase_serviveUUIDBase(SensingDevice* device, char* buffer, size_t size) {
    return copyOutBLEText(device, &BLEDeviceBase::serviveUUIDBase, buffer, size);
}

size_t BLEDeviceBase_characteristcUUIDBase(SensingDevice* device, char* buffer, size_t size) {
    return copyOutBLEText(device, &BLEDeviceBase::characteristcUUIDBase, buffer, size);
}

namespace {

size_t copyOutUUID(const std::optional<platform::bluetooth::BluetoothUUID>& uuid, char* buffer,
                   size_t size) {
    // An absent UUID copies "" and returns 0.
    return copyOut(uuid ? uuid->uuidString() : std::string(), buffer, size);
}

}  // namespace

size_t BLEDeviceBase_advertisingServiveUUID(SensingDevice* device, char* buffer, size_t size) {
    auto ble = bleDevice(device);
    // The same "" answers both a missing tester and a tester without this UUID.
    return copyOutUUID(ble ? ble->advertisingServiveUUID() : std::nullopt, buffer, size);
}

size_t BLEDeviceBase_serviceUUID(SensingDevice* device, char* buffer, size_t size) {
    auto ble = bleDevice(device);
    return copyOutUUID(ble ? ble->serviceUUID() : std::nullopt, buffer, size);
}

size_t BLEDeviceBase_charcteristicUUID(SensingDevice* device, char* buffer, size_t size) {
    auto ble = bleDevice(device);
    return copyOutUUID(ble ? ble->charcteristicUUID() : std::nullopt, buffer, size);
}

size_t BLEDeviceBase_peripheralUUID(SensingDevice* device, char* buffer, size_t size) {
    auto ble = bleDevice(device);
    const bool known = ble && ble->peripheralUUID();
    // Both a missing tester and an unknown peripheral UUID give "".
    return copyOut(known ? ble->peripheralUUID()->uuidString() : std::string(), buffer, size);
}

int BLEDeviceBase_setPeripheralUUID(SensingDevice* device, const char* uuid) {
    auto ble = bleDevice(device);
    if (!ble) return 0;
    // NULL or "" clears the UUID and counts as success.
    if (!uuid || !*uuid) {
        ble->setPeripheralUUID(std::nullopt);
        return 1;
    }
    auto parsed = platform::Uuid::fromString(uuid);
    // Text that does not parse returns 0 and keeps the old UUID.
    if (!parsed) return 0;
    ble->setPeripheralUUID(parsed);
    return 1;
}

int BLEDeviceBase_hasCentralManager(SensingDevice* device) {
    auto ble = bleDevice(device);
    // 1 only when a tester holds a central manager.
    return ble && ble->centralManager() ? 1 : 0;
}

size_t BLEDeviceBase_peripheral(SensingDevice* device, char* buffer, size_t size) {
    auto ble = bleDevice(device);
    const bool chosen = ble && ble->peripheral();
    // The peripheral's description text, or "" when none is chosen.
    return copyOut(chosen ? ble->peripheral()->description() : std::string(), buffer, size);
}

size_t BLEDeviceBase_peripheralsCount(SensingDevice* device) {
    auto ble = bleDevice(device);
    // 0 without a Bluetooth LE tester.
    return ble ? ble->peripherals().size() : 0;
}

size_t BLEDeviceBase_peripheralsAtIndex(SensingDevice* device, size_t index, int64_t* rssi,
                                        char* buffer, size_t size) {
    auto ble = bleDevice(device);
    // A missing tester or an index past the end returns 0 and leaves *rssi untouched.
    if (!ble || index >= ble->peripherals().size()) return 0;
    const auto& [peripheral, strength] = ble->peripherals()[index];
    // rssi may be NULL. It is written even when the peripheral itself is null, and the copy then
    // returns 0.
    if (rssi) *rssi = strength;
    return copyOut(peripheral ? peripheral->identifier().uuidString() : std::string(), buffer,
                   size);
}

size_t BLEDeviceBase_advertisingLocalName(SensingDevice* device, char* buffer, size_t size) {
    // "" and 0 without a Bluetooth LE tester.
    return copyOutBLEText(device, &BLEDeviceBase::advertisingLocalName, buffer, size);
}

void BLEDeviceBase_setAdvertisingLocalName(SensingDevice* device, const char* name) {
    // NULL is stored as "". The call is dropped without a tester.
    if (auto ble = bleDevice(device)) ble->setAdvertisingLocalName(text(name));
}

double BLEDeviceBase_scanTimeout(SensingDevice* device) {
    auto ble = bleDevice(device);
    // Timeouts read 0.0 without a Bluetooth LE tester.
    return ble ? ble->scanTimeout() : 0.0;
}

void BLEDeviceBase_setScanTimeout(SensingDevice* device, double seconds) {
    // Dropped without a tester.
    if (auto ble = bleDevice(device)) ble->setScanTimeout(seconds);
}

double BLEDeviceBase_connectTimeout(SensingDevice* device) {
    auto ble = bleDevice(device);
    // Reads 0.0 without a tester.
    return ble ? ble->connectTimeout() : 0.0;
}

void BLEDeviceBase_setConnectTimeout(SensingDevice* device, double seconds) {
    // Dropped without a tester.
    if (auto ble = bleDevice(device)) ble->setConnectTimeout(seconds);
}

void BLEDeviceBase_managerSetup(SensingDevice* device) {
    // Does nothing without a tester.
    if (auto ble = bleDevice(device)) ble->managerSetup();
}

void BLEDeviceBase_updateWithData(SensingDevice* device, const void* data, size_t size) {
    auto ble = bleDevice(device);
    if (!ble) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied, so the caller's buffer need last only for this call. NULL data sends
    // empty bytes whatever size says.
    ble->updateWithData(bytes ? platform::Bytes(bytes, bytes + size) : platform::Bytes());
}

size_t BLEDeviceBase_formattedDataString_dataString(SensingDevice* device, const char* label,
                                                    const char* dataString, char* buffer,
                                                    size_t size) {
    // The temporary shared pointer lives to the end of the full expression, so .get() stays valid
    // while the message is built.
    return copyOutMessage(bleDevice(device).get(), &BLEDeviceBase::formattedDataString, label,
                          dataString, buffer, size);
}

size_t BLEDeviceBase_formattedDataString_nowDate_dataString(SensingDevice* device,
                                                            const char* label, const char* nowDate,
                                                            const char* dataString, char* buffer,
                                                            size_t size) {
    // The three-string overload with the caller's nowDate.
    return copyOutMessage(bleDevice(device).get(), &BLEDeviceBase::formattedDataString, label,
                          nowDate, dataString, buffer, size);
}

size_t BLEDeviceBase_formattedStartString_dataString(SensingDevice* device, const char* label,
                                                     const char* dataString, char* buffer,
                                                     size_t size) {
    // "" and 0 without a Bluetooth LE tester.
    return copyOutMessage(bleDevice(device).get(), &BLEDeviceBase::formattedStartString, label,
                          dataString, buffer, size);
}

size_t BLEDeviceBase_formattedInitString_dataString(SensingDevice* device, const char* label,
                                                    const char* dataString, char* buffer,
                                                    size_t size) {
    // "" and 0 without a Bluetooth LE tester.
    return copyOutMessage(bleDevice(device).get(), &BLEDeviceBase::formattedInitString, label,
                          dataString, buffer, size);
}

}  // extern "C"
