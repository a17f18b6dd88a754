#ifndef SENSING_SENSINGC_H
#define SENSING_SENSINGC_H
/* The C ABI of the device library, for callers in any language. Each entry is
 * named after the message it stands for (colons become underscores).
 *
 * Threads. The library takes no locks. Call every entry from one thread, the
 * library's thread: the one whose run loop (RunLoop_*) drives the testers it
 * initialises and starts. Only the entries marked "Any thread" may be called
 * from another one. Callbacks run on the library's thread: refusals and
 * immediate answers inside the call, what a tester reports later (its events,
 * its time-outs) only while that thread runs its run loop, where the tester's
 * timers and the audio input's buffers run.
 *
 * Texts. A text the caller asks for is copied into the caller's buffer of size
 * bytes, cut to fit and always zero-terminated when size > 0; the entry
 * answers the text's full length, as snprintf does, so a NULL buffer or a size
 * of 0 asks for the length alone. The caller owns that buffer and its copy.
 * A text handed to a callback is the library's and valid only during the call.
 * A text the caller gives is copied inside the call (NULL reads as ""). The
 * entries that differ say how long the memory lives:
 * DTMFDecoder_getDetectBuffer, DTMFDecoder_currentFreqs and
 * DTMFDecoder_recordState hand out storage they do not copy, and
 * DTMFDecoder_setCurrentFreqs keeps the caller's pointer. The exported
 * constants and tables live as long as the library stays loaded.
 *
 * Handles. SensingDevice, SensingDeviceMap, SensingDTMFDecoder and
 * SensingDeviceController handles are the caller's: release each one once with
 * its release entry, and never use it after. NULL is taken wherever a handle
 * is, never crashes, and each entry says what it answers for it: 0, 0.0, ""
 * or NULL, a callback answered with a code, or nothing done.
 *
 * Errors. No entry throws, sets errno or stops the process. A refusal or a
 * failure of a tester comes as a code (DeviceReturnCode) to the callback of
 * the call; an entry that answers 1 for done answers 0 when it did not do it,
 * and a setter given a value it cannot take keeps the field as it was. Codes
 * and statuses are the raw values of DeviceReturnCode (0..27) and DeviceStatus
 * (0..7).
 *
 * Callbacks. Every callback receives the context pointer passed with it; the
 * library keeps callbacks and contexts as long as the device keeps the
 * callback (until a later call stores another), and never frees a context. A
 * NULL callback is none: nothing is called. Options are NULL (none) or a
 * NULL-terminated array of alternating key and value texts:
 * { "detectInterval", "0.5", NULL }, read inside the call.
 *
 * A session hears the audio input chosen last (AudioInput_*): the default
 * capture device unless another was chosen.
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

/* Any thread: constants. */
extern SENSING_EXPORT const double SensingVersionNumber;
extern SENSING_EXPORT const unsigned char SensingVersionString[];

/* DeviceController: the facade, by device type and name. A type and name it
 * does not know (NULL reads as "") is answered with code 7
 * (noDeviceTypeAndName): initialize with "" as its text, start with the text
 * of formattedErrorString("noDeviceTypeAndName", "discoveryFailed"), stop and
 * dispose with the code alone; its status is 0. Only "VessorQB2000" makes a
 * device. */

/* Disposes of the device registered under type and name, if any, then makes,
 * registers and initialises a new one. The answer (0 and the device text, or
 * a code) comes to action; statuses to notifyStatusAction. */
SENSING_EXPORT void
DeviceController_initializeDeviceWithDeviceType_deviceName_action_notifyStatusAction_options(
    const char* deviceType, const char* deviceName, SensingCodeTextAction action,
    void* actionContext, SensingStatusAction notifyStatusAction, void* notifyStatusContext,
    const char* const* options);
/* An accepted start answers nothing; the tester's events come to action later. */
SENSING_EXPORT void DeviceController_startSensingWithDeviceType_deviceName_action_options(
    const char* deviceType, const char* deviceName, SensingCodeTextAction action, void* context,
    const char* const* options);
SENSING_EXPORT void DeviceController_stopSensingWithDeviceType_deviceName_action_options(
    const char* deviceType, const char* deviceName, SensingCodeAction action, void* context,
    const char* const* options);
SENSING_EXPORT void DeviceController_disposeDeviceWithDeviceType_deviceName_action_options(
    const char* deviceType, const char* deviceName, SensingCodeAction action, void* context,
    const char* const* options);
/* The device's status, or 0 (unknown) for a type and name with no device. */
SENSING_EXPORT int64_t DeviceController_getDeviceStatusWithDeviceType_deviceName(
    const char* deviceType, const char* deviceName);

/* The time now as a message stamps it, and the facade's error text; copied
 * into the caller's buffer. */
SENSING_EXPORT size_t DeviceController_nowDate(char* buffer, size_t size);
SENSING_EXPORT size_t DeviceController_formattedErrorString_dataString(const char* label,
                                                                       const char* dataString,
                                                                       char* buffer, size_t size);

/* Any thread. Raw values: answer 1 and store the value (when status or code
 * is not NULL) when it is in range, otherwise 0 and store nothing. */
SENSING_EXPORT int DeviceStatus_initWithRawValue(int64_t rawValue, int64_t* status);
SENSING_EXPORT int DeviceReturnCode_initWithRawValue(int64_t rawValue, int64_t* code);
/* The tone tester's protocol state, 0..11 (1 neutral, 2 preparing, 3 waiting,
 * 4 starting, 5..10 the three digits with their separators). */
SENSING_EXPORT int QB2000Status_initWithRawValue(int64_t rawValue, int64_t* status);

/* A device reached directly: a handle shares the device with the registry (the
 * device lives while either holds it); release each handle once. */
typedef struct SensingDevice SensingDevice;
/* NULL when the facade has no device under type and name. */
SENSING_EXPORT SensingDevice* DeviceController_getDeviceWithDeviceType_deviceName(
    const char* deviceType, const char* deviceName);
/* A new tone tester of its own, not registered. Never NULL. */
SENSING_EXPORT SensingDevice* VessorQB2000_initWithType_name(const char* type, const char* name);
/* NULL: nothing done. */
SENSING_EXPORT void SensingDevice_release(SensingDevice* device);

/* Device: every device's entries. A NULL device is a device that does not
 * exist, answered as the facade answers for a type and name it does not know:
 * type and name answer 0 and "", status 0 (unknown); the setters and
 * setNotifyStatus do nothing; initialize calls action with 7 and "", start
 * with 7 and the facade's "noDeviceTypeAndName" text, stop and dispose with 7.
 * A device's own refusals come to the action with their codes (9 notReady,
 * 12 alreadyRunning, 14 notRunning, 16 notInitialized, 17 inProgress, ...). */
SENSING_EXPORT size_t Device_type(SensingDevice* device, char* buffer, size_t size);
SENSING_EXPORT void Device_setType(SensingDevice* device, const char* type);
SENSING_EXPORT size_t Device_name(SensingDevice* device, char* buffer, size_t size);
SENSING_EXPORT void Device_setName(SensingDevice* device, const char* name);
SENSING_EXPORT int64_t Device_status(SensingDevice* device);
/* A value outside 0..7 is no status: the device keeps its own. */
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
 * in byte order; a device handle shares the map's device (release both). The
 * map is never NULL; a NULL map counts 0, has no key ("" and 0) and no device
 * (NULL), and its release does nothing. */
typedef struct SensingDeviceMap SensingDeviceMap;
SENSING_EXPORT SensingDeviceMap* DeviceController_loadDevices(void);
SENSING_EXPORT size_t SensingDeviceMap_count(const SensingDeviceMap* map);
/* The key at 0..count-1, copied into the caller's buffer; 0 and "" past the end. */
SENSING_EXPORT size_t SensingDeviceMap_keyAtIndex(const SensingDeviceMap* map, size_t index,
                                                  char* buffer, size_t size);
/* A new handle on the map's device; NULL when the key is not in the map. */
SENSING_EXPORT SensingDevice* SensingDeviceMap_deviceForKey(const SensingDeviceMap* map,
                                                            const char* key);
SENSING_EXPORT void SensingDeviceMap_release(SensingDeviceMap* map);

/* An instance of the facade: it has no state, and every operation above works
 * without one. Never NULL; releasing NULL does nothing. */
typedef struct SensingDeviceController SensingDeviceController;
SENSING_EXPORT SensingDeviceController* DeviceController_init(void);
SENSING_EXPORT void SensingDeviceController_release(SensingDeviceController* controller);

/* VessorQB2000: the tone tester's own entries. On NULL and on a device of
 * another kind they do nothing, and what they answer is 0, 0.0, "" (length 0)
 * or NULL. */

/* One tick of the poll timer: every key that the decoder collected since the
 * last tick runs through the tone protocol, in order, and each event reaches
 * the start callback inside this call; then the decoder's buffer is emptied. */
SENSING_EXPORT void VessorQB2000_doAction(SensingDevice* device);
/* The tester's decoder, shared with it (release the handle once; the decoder
 * lives while either holds it): NULL until the tester's first initialize. */
typedef struct SensingDTMFDecoder SensingDTMFDecoder;
SENSING_EXPORT SensingDTMFDecoder* VessorQB2000_decoder(SensingDevice* device);

/* The tester's fields, each with its setter. The protocol moves them as keys
 * arrive; a caller may set any of them, to put the tester in a state of the
 * protocol. */

/* The protocol state (QB2000Status, 1 neutral at first). A value outside 0..11
 * is no state: the tester keeps its own. A tester whose state is not neutral
 * refuses initialize with 17. */
SENSING_EXPORT int64_t VessorQB2000_qbstatus(SensingDevice* device);
SENSING_EXPORT void VessorQB2000_setQbstatus(SensingDevice* device, int64_t qbstatus);
/* The digits of the reading that the protocol collects, each a text of one
 * digit ("" at first and after each reading): the reading is fstdata "."
 * snddata trddata. Read into the caller's buffer; set from the caller's text. */
SENSING_EXPORT size_t VessorQB2000_fstdata(SensingDevice* device, char* buffer, size_t size);
SENSING_EXPORT void VessorQB2000_setFstdata(SensingDevice* device, const char* digit);
SENSING_EXPORT size_t VessorQB2000_snddata(SensingDevice* device, char* buffer, size_t size);
SENSING_EXPORT void VessorQB2000_setSnddata(SensingDevice* device, const char* digit);
SENSING_EXPORT size_t VessorQB2000_trddata(SensingDevice* device, char* buffer, size_t size);
SENSING_EXPORT void VessorQB2000_setTrddata(SensingDevice* device, const char* digit);
/* 1 when the tester sent its reading without the measuring tone (its own
 * time-out), so that a 9.99 reading is answered 27 instead of 26; else 0. */
SENSING_EXPORT int VessorQB2000_er01(SensingDevice* device);
SENSING_EXPORT void VessorQB2000_setEr01(SensingDevice* device, int er01);
/* Seconds: the poll period (0.25 at first) and the time-outs of the preparing
 * (7.0), waiting (11.0) and measuring (10.0) phases, as initialize's options
 * of the same names set them. A new value counts from the next timer the
 * tester schedules: the poll period from the next start, a time-out from the
 * next phase. A value not above zero (or NaN) makes the timer due at once. */
SENSING_EXPORT double VessorQB2000_detectInterval(SensingDevice* device);
SENSING_EXPORT void VessorQB2000_setDetectInterval(SensingDevice* device, double seconds);
SENSING_EXPORT double VessorQB2000_preparingTimeout(SensingDevice* device);
SENSING_EXPORT void VessorQB2000_setPreparingTimeout(SensingDevice* device, double seconds);
SENSING_EXPORT double VessorQB2000_waitingTimeout(SensingDevice* device);
SENSING_EXPORT void VessorQB2000_setWaitingTimeout(SensingDevice* device, double seconds);
SENSING_EXPORT double VessorQB2000_measurementTimeout(SensingDevice* device);
SENSING_EXPORT void VessorQB2000_setMeasurementTimeout(SensingDevice* device, double seconds);

/* The tester's texts, copied into the caller's buffer: the flat layout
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
 * debounce and the leds), so one of them may record at a time. A decoder lives
 * while a handle on it is held or its tester keeps it (until the tester's next
 * initialize makes another). On a NULL decoder every entry does nothing and
 * answers 0, 0.0 or NULL; DTMFDecoder_getDetectBuffer answers "". */

/* A new decoder: loads "noiseLevel" and "powerMethod" from the user defaults
 * and writes them back normalised. Never NULL; release the handle once. */
SENSING_EXPORT SensingDTMFDecoder* DTMFDecoder_init(void);
/* Stops the decoder's recording when this was the last hold on it. */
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
 * not a copy. It stays at the same address while the decoder lives (see
 * above) and must not be read after; its content changes on the library's
 * thread as keys arrive (while the run loop runs) and on resetBuffer. The
 * caller neither writes nor frees it. NULL decoder: a constant "". */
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
 * the first recording and lets resetBuffer work. setCurrentFreqs keeps the
 * caller's pointer as it is: the library never reads, writes or frees what it
 * points to, and currentFreqs answers it until the decoder's next
 * startRecording sets it back to NULL. The memory stays the caller's, to keep
 * alive for as long as it reads the pointer back. */
SENSING_EXPORT int32_t DTMFDecoder_lastcount(SensingDTMFDecoder* decoder);
SENSING_EXPORT void DTMFDecoder_setLastcount(SensingDTMFDecoder* decoder, int32_t lastcount);
SENSING_EXPORT const double* DTMFDecoder_currentFreqs(SensingDTMFDecoder* decoder);
SENSING_EXPORT void DTMFDecoder_setCurrentFreqs(SensingDTMFDecoder* decoder,
                                                const double* currentFreqs);
SENSING_EXPORT int DTMFDecoder_running(SensingDTMFDecoder* decoder);
SENSING_EXPORT void DTMFDecoder_setRunning(SensingDTMFDecoder* decoder, int running);
/* The user data that the decoder's input callback takes: valid while the
 * decoder lives. */
SENSING_EXPORT void* DTMFDecoder_recordState(SensingDTMFDecoder* decoder);

/* The decoder's signal path, as exported functions and tables. */

/* Any thread, read only: "123A456B789C*0#D": rows 697, 770, 852, 941 Hz by
 * columns 1209, 1336, 1477, 1633 Hz. */
extern SENSING_EXPORT const char DTMFDecoder_dtmfCodes[17];
/* Any thread, read only: per band (the eight frequencies above, rows first):
 * c0, c1, c2 of the resonator y = c0*x + c1*y[n-1] - c2*y[n-2]. */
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
 * buffer: queue, the queue to hand it back to, is NULL. A NULL userData or
 * buffer does nothing; a NULL startTime counts as sample time 0. userData must
 * otherwise come from DTMFDecoder_recordState of a decoder that lives. */
SENSING_EXPORT void DTMFDecoder_AudioInputCallback(void* userData, void* queue,
                                                   SensingAudioQueueBuffer* buffer,
                                                   const SensingAudioTimeStamp* startTime,
                                                   uint32_t packetCount,
                                                   const void* packetDescriptions);

/* The run loop of the calling thread: the one that drives the testers which
 * that thread initialises and starts. Each thread has its own; these entries
 * work on the caller's, so the library's thread calls them for the testers. */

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

/* The audio input that tester sessions started from now on hear, for the
 * whole process; a session already running keeps its own. */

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
 * stays as it was, and the reason (one line) is copied into the caller's
 * buffer, when one is given. The recording plays once, from the next session
 * that starts; choose it again to hear it again. */
SENSING_EXPORT int AudioInput_useRecordingWithPath(const char* path, char* reason, size_t size);

/* Bluetooth LE testers (BLEDeviceBase) ----------------------------------------
 * A handle whose device is a Bluetooth LE tester (a type derived from
 * BLEDeviceBase; the library itself creates none) answers these as well. On the
 * handle of any other device, and on NULL, they do nothing and answer 0, 0.0
 * or "". Its Device_* entries work as for every device; what the tester
 * reports after a call (found, connected, ready, notifying, time-outs) arrives
 * while the run loop runs. Texts are copied into the caller's buffer. */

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
/* The remembered peripheral identifier, upper-case; "" when there is none.
 * The setter takes the canonical UUID text in either case, or NULL or "" for
 * none, and answers 1; any other text answers 0 and keeps the identifier.
 * managerSetup sets it again from a name that is a UUID text. */
SENSING_EXPORT size_t BLEDeviceBase_peripheralUUID(SensingDevice* device, char* buffer,
                                                   size_t size);
SENSING_EXPORT int BLEDeviceBase_setPeripheralUUID(SensingDevice* device, const char* uuid);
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
