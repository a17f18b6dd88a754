#ifndef SENSING_SENSINGC_H
#define SENSING_SENSINGC_H
/* The C ABI of the device library, for callers in any language. Each entry is
 * named after the message it stands for (colons become underscores).
 *
 * Codes and statuses are the raw values of DeviceReturnCode (0..27) and
 * DeviceStatus (0..7). A text handed to a callback is valid only during the call.
 * Every callback receives the context pointer passed with it; the library keeps
 * callbacks and contexts as long as the device keeps the callback, and never
 * frees a context. Options are NULL (none) or a NULL-terminated array of
 * alternating key and value texts: { "detectInterval", "0.5", NULL }.
 * Call from one thread: the one whose run loop drives the testers.
 *
 * Refusals and immediate answers come inside the call; what a tester reports
 * later (its events, its time-outs) arrives only while that thread runs its
 * run loop (RunLoop_*), where the tester's timers and the audio input's
 * buffers run. A session hears the audio input chosen last (AudioInput_*):
 * the default capture device unless another was chosen.
 *
 * From C:
 *     AudioInput_useRecordingWithPath("tones.wav", NULL, 0);
 *     RunLoop_useVirtualClock();
 *     DeviceController_initializeDeviceWithDeviceType_deviceName_action_notifyStatusAction_options(
 *         "VessorQB2000", "", onAnswer, NULL, onStatus, NULL, NULL);
 *     DeviceController_startSensingWithDeviceType_deviceName_action_options(
 *         "VessorQB2000", "", onEvent, NULL, NULL);
 *     RunLoop_runForSeconds(10);  (events arrive in onEvent meanwhile) */

#include <stddef.h>
#include <stdint.h>

#include "Sensing/SensingExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*SensingCodeTextAction)(void* context, int64_t code, const char* text);
typedef void (*SensingCodeAction)(void* context, int64_t code);
typedef void (*SensingStatusAction)(void* context, int64_t status);

extern SENSING_EXPORT const double SensingVersionNumber;
extern SENSING_EXPORT const unsigned char SensingVersionString[];

/* DeviceController */
SENSING_EXPORT void
DeviceController_initializeDeviceWithDeviceType_deviceName_action_notifyStatusAction_options(
    const char* deviceType, const char* deviceName, SensingCodeTextAction action,
    void* actionContext, SensingStatusAction notifyStatusAction, void* notifyStatusContext,
    const char* const* options);
SENSING_EXPORT void DeviceController_startSensingWithDeviceType_deviceName_action_options(
    const char* deviceType, const char* deviceName, SensingCodeTextAction action, void* context,
    const char* const* options);
SENSING_EXPORT void DeviceController_stopSensingWithDeviceType_deviceName_action_options(
    const char* deviceType, const char* deviceName, SensingCodeAction action, void* context,
    const char* const* options);
SENSING_EXPORT void DeviceController_disposeDeviceWithDeviceType_deviceName_action_options(
    const char* deviceType, const char* deviceName, SensingCodeAction action, void* context,
    const char* const* options);
SENSING_EXPORT int64_t DeviceController_getDeviceStatusWithDeviceType_deviceName(
    const char* deviceType, const char* deviceName);

/* Texts are copied into the caller's buffer, cut to fit and always zero-terminated
 * when size > 0; the answer is the text's full length (as snprintf). */
SENSING_EXPORT size_t DeviceController_nowDate(char* buffer, size_t size);
SENSING_EXPORT size_t DeviceController_formattedErrorString_dataString(const char* label,
                                                                       const char* dataString,
                                                                       char* buffer, size_t size);

/* Raw values: answer 1 and store the value when it is in range, otherwise 0. */
SENSING_EXPORT int DeviceStatus_initWithRawValue(int64_t rawValue, int64_t* status);
SENSING_EXPORT int DeviceReturnCode_initWithRawValue(int64_t rawValue, int64_t* code);

/* A device reached directly: a handle shares the device with the registry; release
 * each handle once. */
typedef struct SensingDevice SensingDevice;
SENSING_EXPORT SensingDevice* DeviceController_getDeviceWithDeviceType_deviceName(
    const char* deviceType, const char* deviceName);
SENSING_EXPORT SensingDevice* VessorQB2000_initWithType_name(const char* type, const char* name);
SENSING_EXPORT void SensingDevice_release(SensingDevice* device);

SENSING_EXPORT size_t Device_type(SensingDevice* device, char* buffer, size_t size);
SENSING_EXPORT void Device_setType(SensingDevice* device, const char* type);
SENSING_EXPORT size_t Device_name(SensingDevice* device, char* buffer, size_t size);
SENSING_EXPORT void Device_setName(SensingDevice* device, const char* name);
SENSING_EXPORT int64_t Device_status(SensingDevice* device);
SENSING_EXPORT void Device_setStatus(SensingDevice* device, int64_t status);
SENSING_EXPORT void Device_initializeWithAction_options(SensingDevice* device,
                                                        SensingCodeTextAction action, void* context,
                                                        const char* const* options);
SENSING_EXPORT void Device_startWithAction(SensingDevice* device, SensingCodeTextAction action,
                                           void* context);
SENSING_EXPORT void Device_stopWithAction(SensingDevice* device, SensingCodeAction action,
                                          void* context);
SENSING_EXPORT void Device_disposeWithAction(SensingDevice* device, SensingCodeAction action,
                                             void* context);
SENSING_EXPORT void Device_setNotifyStatusWithAction(SensingDevice* device,
                                                     SensingStatusAction action, void* context);

/* The run loop of the calling thread: the one that drives the testers which
 * that thread initialises and starts. */

/* Runs it for a span of its clock, in seconds: with the virtual clock at once,
 * firing everything due in the span in time order; with the real clock it
 * waits for the span. RunLoop_stop ends it early. */
SENSING_EXPORT void RunLoop_runForSeconds(double seconds);
/* Runs it until RunLoop_stop is called (from a callback that it runs). */
SENSING_EXPORT void RunLoop_run(void);
/* One pass, without waiting: the work posted so far and the timers due now.
 * Answers 0 when something in the pass called RunLoop_stop, otherwise 1. For
 * a caller whose own loop calls it from time to time. */
SENSING_EXPORT int RunLoop_runOnce(void);
/* Ends the innermost run in progress (RunLoop_runForSeconds, RunLoop_run or
 * RunLoop_runOnce). With none in progress it does nothing: a stop is never
 * kept for a later run. */
SENSING_EXPORT void RunLoop_stop(void);
/* The virtual clock starts where the real one stands and moves only while the
 * loop runs, so a tester's time-out of seconds passes in microseconds: for
 * tests. RunLoop_useRealClock goes back to real time. */
SENSING_EXPORT void RunLoop_useVirtualClock(void);
SENSING_EXPORT void RunLoop_useRealClock(void);

/* The audio input that tester sessions started from now on hear; a session
 * already running keeps its own. */

/* The default capture device (ALSA's "default"). */
SENSING_EXPORT void AudioInput_useDefaultCaptureDevice(void);
/* An ALSA capture device by name ("hw:1,0", "plughw:1", a name from the ALSA
 * configuration). Answers 0 for a NULL or empty name and keeps the input;
 * otherwise 1. The device is opened when a session starts; why it could not
 * be goes to the system log. */
SENSING_EXPORT int AudioInput_useCaptureDeviceWithName(const char* name);
/* A recording, clocked by the run loop: with the virtual clock it plays as
 * fast as the CPU allows. It must be a complete WAV file of 16-bit PCM mono
 * samples at 8000 Hz. Answers 1 when it is taken; otherwise 0, the input
 * stays as it was, and the reason (one line) is copied into the buffer as
 * by DeviceController_nowDate, when one is given. The recording plays once,
 * from the next session that starts; choose it again to hear it again. */
SENSING_EXPORT int AudioInput_useRecordingWithPath(const char* path, char* reason, size_t size);

/* Bluetooth LE testers (BLEDeviceBase) ----------------------------------------
 * A handle whose device is a Bluetooth LE tester (a type derived from
 * BLEDeviceBase; the library itself creates none) answers these as well. On the
 * handle of any other device they do nothing and answer 0, 0.0 or "". Its
 * Device_* entries work as for every device; what the tester reports after a
 * call (found, connected, ready, notifying, time-outs) arrives while the run
 * loop runs. Texts are copied out as by DeviceController_nowDate. */

/* 1 when the handle's device is a Bluetooth LE tester, otherwise 0. */
SENSING_EXPORT int BLEDeviceBase_isBLEDevice(SensingDevice* device);

/* The UUID texts the tester type gives: advertised service, service, characteristic. */
SENSING_EXPORT size_t BLEDeviceBase_advertisingServiveUUIDBase(SensingDevice* device, char* buffer,
                                                               size_t size);
SENSING_EXPORT size_t BLEDeviceBase_serviveUUIDBase(SensingDevice* device, char* buffer,
                                                    size_t size);
SENSING_EXPORT size_t BLEDeviceBase_characteristcUUIDBase(SensingDevice* device, char* buffer,
                                                          size_t size);
/* The UUIDs made from those texts by managerSetup, upper-case ("180D" for a
 * 16-bit one); "" before it, or for a text that is no UUID. */
SENSING_EXPORT size_t BLEDeviceBase_advertisingServiveUUID(SensingDevice* device, char* buffer,
                                                           size_t size);
SENSING_EXPORT size_t BLEDeviceBase_serviceUUID(SensingDevice* device, char* buffer, size_t size);
SENSING_EXPORT size_t BLEDeviceBase_charcteristicUUID(SensingDevice* device, char* buffer,
                                                      size_t size);
/* The remembered peripheral identifier, upper-case; "" when there is none. */
SENSING_EXPORT size_t BLEDeviceBase_peripheralUUID(SensingDevice* device, char* buffer,
                                                   size_t size);
/* 1 once managerSetup has made the central manager, otherwise 0. */
SENSING_EXPORT int BLEDeviceBase_hasCentralManager(SensingDevice* device);
/* The chosen peripheral's description; "" while none is chosen. */
SENSING_EXPORT size_t BLEDeviceBase_peripheral(SensingDevice* device, char* buffer, size_t size);
/* The scan results, in order of discovery: how many, and the identifier and
 * signal strength of one (answering the identifier's length; 0 and nothing
 * stored for an index out of range). */
SENSING_EXPORT size_t BLEDeviceBase_peripheralsCount(SensingDevice* device);
SENSING_EXPORT size_t BLEDeviceBase_peripheralsAtIndex(SensingDevice* device, size_t index,
                                                       int64_t* rssi, char* buffer, size_t size);
/* The advertised local name to accept; "" accepts every peripheral. */
SENSING_EXPORT size_t BLEDeviceBase_advertisingLocalName(SensingDevice* device, char* buffer,
                                                         size_t size);
SENSING_EXPORT void BLEDeviceBase_setAdvertisingLocalName(SensingDevice* device, const char* name);
/* The time-outs, in seconds. */
SENSING_EXPORT double BLEDeviceBase_scanTimeout(SensingDevice* device);
SENSING_EXPORT void BLEDeviceBase_setScanTimeout(SensingDevice* device, double seconds);
SENSING_EXPORT double BLEDeviceBase_connectTimeout(SensingDevice* device);
SENSING_EXPORT void BLEDeviceBase_setConnectTimeout(SensingDevice* device, double seconds);

/* Makes the central manager and the UUIDs again, as initialize does. */
SENSING_EXPORT void BLEDeviceBase_managerSetup(SensingDevice* device);
/* Hands a received value to the tester type; the base ignores it. */
SENSING_EXPORT void BLEDeviceBase_updateWithData(SensingDevice* device, const void* data,
                                                 size_t size);
/* The tester type's data messages; the base builds "". */
SENSING_EXPORT size_t BLEDeviceBase_formattedDataString_dataString(SensingDevice* device,
                                                                   const char* label,
                                                                   const char* dataString,
                                                                   char* buffer, size_t size);
SENSING_EXPORT size_t BLEDeviceBase_formattedDataString_nowDate_dataString(
    SensingDevice* device, const char* label, const char* nowDate, const char* dataString,
    char* buffer, size_t size);
/* The body layout with action "Start" or "Initialize", stamped now. */
SENSING_EXPORT size_t BLEDeviceBase_formattedStartString_dataString(SensingDevice* device,
                                                                    const char* label,
                                                                    const char* dataString,
                                                                    char* buffer, size_t size);
SENSING_EXPORT size_t BLEDeviceBase_formattedInitString_dataString(SensingDevice* device,
                                                                   const char* label,
                                                                   const char* dataString,
                                                                   char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <memory>

#include "Sensing/Device.h"

namespace sensing {
/* A handle for a device made in C++ (a derived Bluetooth LE tester, say), so
 * that C callers can reach it; release it with SensingDevice_release. None for
 * no device. */
SENSING_EXPORT SensingDevice* deviceHandle(std::shared_ptr<Device> device);
}  // namespace sensing
#endif

#endif
