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
/* The tone tester's protocol state, 0..11 (1 neutral, 2 preparing, 3 waiting,
 * 4 starting, 5..10 the three digits with their separators). */
SENSING_EXPORT int QB2000Status_initWithRawValue(int64_t rawValue, int64_t* status);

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

/* The facade's inner steps, for callers that want them without initializeDevice's
 * dispose of a registered device. */

/* Registers a new device of the type under type and name, replacing whatever
 * was registered there without disposing of it, and initialises it; a type
 * other than "VessorQB2000" registers nothing and answers 7 with "". */
SENSING_EXPORT void
DeviceController_initializeDeviceInnerWithDeviceType_deviceName_action_notifyStatusAction_options(
    const char* deviceType, const char* deviceName, SensingCodeTextAction action,
    void* actionContext, SensingStatusAction notifyStatusAction, void* notifyStatusContext,
    const char* const* options);

/* A fresh copy of the registry as it stands on first use: a new tester under
 * "VessorQB2000___VessorQB2000". The registry itself is not touched. Keys are
 * in byte order; a device handle shares the map's device (release both). */
typedef struct SensingDeviceMap SensingDeviceMap;
SENSING_EXPORT SensingDeviceMap* DeviceController_loadDevices(void);
SENSING_EXPORT size_t SensingDeviceMap_count(const SensingDeviceMap* map);
/* The key at 0..count-1, copied as by DeviceController_nowDate; 0 and an
 * empty text past the end. */
SENSING_EXPORT size_t SensingDeviceMap_keyAtIndex(const SensingDeviceMap* map, size_t index,
                                                  char* buffer, size_t size);
/* NULL when the key is not in the map. */
SENSING_EXPORT SensingDevice* SensingDeviceMap_deviceForKey(const SensingDeviceMap* map,
                                                            const char* key);
SENSING_EXPORT void SensingDeviceMap_release(SensingDeviceMap* map);

/* An instance of the facade: it has no state, and every operation above works
 * without one. */
typedef struct SensingDeviceController SensingDeviceController;
SENSING_EXPORT SensingDeviceController* DeviceController_init(void);
SENSING_EXPORT void SensingDeviceController_release(SensingDeviceController* controller);

/* VessorQB2000: the tone tester's own entries. On a device of another kind
 * they do nothing, and a text or a handle answers as for none (0 and "", or
 * NULL). */

/* One tick of the poll timer: every key that the decoder collected since the
 * last tick runs through the tone protocol, in order, and each event reaches
 * the start callback inside this call; then the decoder's buffer is emptied. */
SENSING_EXPORT void VessorQB2000_doAction(SensingDevice* device);
/* The protocol state (QB2000Status), or 0 for another kind of device. */
SENSING_EXPORT int64_t VessorQB2000_qbstatus(SensingDevice* device);
/* The tester's decoder, shared with it (release the handle once): NULL until
 * the tester's first initialize. */
typedef struct SensingDTMFDecoder SensingDTMFDecoder;
SENSING_EXPORT SensingDTMFDecoder* VessorQB2000_decoder(SensingDevice* device);
/* The tester's texts, copied as by DeviceController_nowDate: the flat layout
 * with action "Start" or "Initialize", and the data layout with the timestamp
 * given and the tester's type. The two-argument data text is always empty: a
 * reading is never reported without its timestamp. */
SENSING_EXPORT size_t VessorQB2000_formattedStartString_dataString(SensingDevice* device,
                                                                   const char* label,
                                                                   const char* dataString,
                                                                   char* buffer, size_t size);
SENSING_EXPORT size_t VessorQB2000_formattedInitString_dataString(SensingDevice* device,
                                                                  const char* label,
                                                                  const char* dataString,
                                                                  char* buffer, size_t size);
SENSING_EXPORT size_t VessorQB2000_formattedDataString_nowDate_dataString(
    SensingDevice* device, const char* label, const char* nowDate, const char* dataString,
    char* buffer, size_t size);
SENSING_EXPORT size_t VessorQB2000_formattedDataString_dataString(SensingDevice* device,
                                                                  const char* label,
                                                                  const char* dataString,
                                                                  char* buffer, size_t size);
/* Kept for callers that know it: the tone tester reports no connecting status
 * and never calls the action. */
typedef void (*SensingBoolAction)(void* context, int value);
SENSING_EXPORT void VessorQB2000_setnotifyConnectingStatus(SensingDevice* device,
                                                           SensingBoolAction action, void* context);

/* DTMFDecoder: the tone decoder, on its own or the one a tester owns. All
 * decoders share one signal state (the resonators' history, the powers, the
 * debounce and the leds), so one of them may record at a time. */

/* A new decoder: loads "noiseLevel" and "powerMethod" from the user defaults
 * and writes them back normalised. Release the handle once. */
SENSING_EXPORT SensingDTMFDecoder* DTMFDecoder_init(void);
SENSING_EXPORT void SensingDTMFDecoder_release(SensingDTMFDecoder* decoder);

/* Opens the audio input chosen last (AudioInput_*) on the calling thread's run
 * loop; the buffers arrive while it runs. Does nothing while recording. Why
 * the input could not be opened goes to the console ("Can't create new
 * input") and the system log. */
SENSING_EXPORT void DTMFDecoder_startRecording(SensingDTMFDecoder* decoder);
SENSING_EXPORT void DTMFDecoder_stopRecording(SensingDTMFDecoder* decoder);
/* Empties the detect buffer and marks it changed, once a recording was started. */
SENSING_EXPORT void DTMFDecoder_resetBuffer(SensingDTMFDecoder* decoder);
/* The detected keys, oldest first, zero-terminated: the decoder's own buffer,
 * which changes as keys arrive and lives as long as the decoder. */
SENSING_EXPORT const char* DTMFDecoder_getDetectBuffer(SensingDTMFDecoder* decoder);
SENSING_EXPORT int DTMFDecoder_getBufferChanged(SensingDTMFDecoder* decoder);
SENSING_EXPORT void DTMFDecoder_setBufferChanged(SensingDTMFDecoder* decoder, int changed);
/* Reads both settings again and puts them in force. */
SENSING_EXPORT void DTMFDecoder_loadSettings(SensingDTMFDecoder* decoder);
/* A level outside (0, 1] (or not a number) becomes 0.5; stored under "noiseLevel". */
SENSING_EXPORT void DTMFDecoder_setNoiseLevel(SensingDTMFDecoder* decoder, float level);
/* A method outside 0..2 becomes 1 (root mean square); stored under "powerMethod". */
SENSING_EXPORT void DTMFDecoder_setPowerMethod(SensingDTMFDecoder* decoder, int64_t method);
/* The stored settings. */
SENSING_EXPORT float DTMFDecoder_getNoiseLevel(SensingDTMFDecoder* decoder);
SENSING_EXPORT int64_t DTMFDecoder_getPowerMethod(SensingDTMFDecoder* decoder);
/* Bit i set for each of the two strongest bands of the last lookup; 0 once a
 * recording stopped. setLedbin keeps a value of the decoder's own, which
 * getLedBin does not answer. */
SENSING_EXPORT int32_t DTMFDecoder_getLedBin(SensingDTMFDecoder* decoder);
SENSING_EXPORT void DTMFDecoder_setLedbin(SensingDTMFDecoder* decoder, int32_t ledbin);
/* Puts the detect buffer on the general pasteboard as text. */
SENSING_EXPORT void DTMFDecoder_copyBuffer(SensingDTMFDecoder* decoder);
/* Plain properties: nothing reads lastcount or currentFreqs; running is set by
 * the first recording and lets resetBuffer work. */
SENSING_EXPORT int32_t DTMFDecoder_lastcount(SensingDTMFDecoder* decoder);
SENSING_EXPORT void DTMFDecoder_setLastcount(SensingDTMFDecoder* decoder, int32_t lastcount);
SENSING_EXPORT const double* DTMFDecoder_currentFreqs(SensingDTMFDecoder* decoder);
SENSING_EXPORT void DTMFDecoder_setCurrentFreqs(SensingDTMFDecoder* decoder,
                                                const double* currentFreqs);
SENSING_EXPORT int DTMFDecoder_running(SensingDTMFDecoder* decoder);
SENSING_EXPORT void DTMFDecoder_setRunning(SensingDTMFDecoder* decoder, int running);
/* The user data that the decoder's input callback takes. */
SENSING_EXPORT void* DTMFDecoder_recordState(SensingDTMFDecoder* decoder);

/* The decoder's signal path, as exported functions and tables. */

/* "123A456B789C*0#D": rows 697, 770, 852, 941 Hz by columns 1209, 1336, 1477,
 * 1633 Hz. */
extern SENSING_EXPORT const char DTMFDecoder_dtmfCodes[17];
/* Per band (the eight frequencies above, rows first): c0, c1, c2 of the
 * resonator y = c0*x + c1*y[n-1] - c2*y[n-2]. */
extern SENSING_EXPORT const double DTMFDecoder_filterCoefficients[8][3];
/* One resonator step for band 0..7 on the shared history; answers y - y[n-2].
 * A band outside 0..7 answers 0 and changes nothing. */
SENSING_EXPORT double DTMFDecoder_bandPassFilter(int band, double sample);
/* Reads the powers of the last buffer, sets the leds, answers a keypad
 * character or a space. */
SENSING_EXPORT char DTMFDecoder_lookupDTMFCode(void);

/* A buffer of captured audio: 16-bit signed mono samples at 8000 Hz. */
typedef struct {
    void* audioData;
    uint32_t audioDataBytesCapacity;
    uint32_t audioDataByteSize;
} SensingAudioQueueBuffer;
typedef struct {
    double sampleTime; /* frames since the queue started */
} SensingAudioTimeStamp;
/* The decoder's input callback, for buffers the caller delivers itself.
 * userData is a decoder's DTMFDecoder_recordState. While that decoder records,
 * the samples are normalised in place, decoded, and a finished key is
 * appended to its detect buffer; otherwise it writes "Not recording,
 * returning" to the console and leaves the buffer alone. The caller keeps its
 * buffer: queue, the queue to hand it back to, is NULL. */
SENSING_EXPORT void DTMFDecoder_AudioInputCallback(void* userData, void* queue,
                                                   SensingAudioQueueBuffer* buffer,
                                                   const SensingAudioTimeStamp* startTime,
                                                   uint32_t packetCount,
                                                   const void* packetDescriptions);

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
