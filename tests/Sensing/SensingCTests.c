/* Drives the library through its C ABI only, as a caller in another language would. */
#include <stdio.h>
#include <string.h>

#include "Sensing/SensingC.h"
#include "tests/Sensing/CAbiTestSupport.h"
#include "tests/Sensing/CallRecords.h"

/* Adapts a status action, which carries only a code, to onCodeText with empty text, so statuses
   land in the same kind of record as events. */
static void onStatus(void* context, int64_t status) { onCodeText(context, status, ""); }

/* A recording of the keys for the next session; 1 when the library took it. */
static int hearKeys(const char* name, const char* keys) {
    /* Writes an 8000 Hz mono 16-bit PCM WAV, the one format audioInputChoice shows is accepted; if
       writing fails, the library is not asked to use the recording. */
    const char* path = cabi_path(name);
    if (!cabi_writeRecordingOfKeys(path, keys, 8000, 1, CABI_WAV_PCM16)) return 0;
    /* NULL with size 0 asks for no refusal reason; 1 means the recording is used for the next
       session. */
    return AudioInput_useRecordingWithPath(path, NULL, 0);
}

static void initializeAndStart(const char* name, Calls* statuses, void* events,
                               SensingCodeTextAction onEvent) {
    Calls initialize = {0};
    /* The status record belongs to the caller so it can check the status history after
       stopAndDispose. */
    DeviceController_initializeDeviceWithDeviceType_deviceName_action_notifyStatusAction_options(
        "VessorQB2000", name, onCodeText, &initialize, onStatus, statuses, NULL);
    CHECK(initialize.count == 1 && initialize.codes[0] == 0);
    /* Start returns without waiting; events reach the record only while the run loop runs. */
    DeviceController_startSensingWithDeviceType_deviceName_action_options("VessorQB2000", name,
                                                                          onEvent, events, NULL);
}

static void stopAndDispose(const char* name) {
    /* Stop and dispose share one record, so both answers must be 0 and arrive in that order. */
    Calls answers = {0};
    DeviceController_stopSensingWithDeviceType_deviceName_action_options("VessorQB2000", name,
                                                                         onCode, &answers, NULL);
    DeviceController_disposeDeviceWithDeviceType_deviceName_action_options("VessorQB2000", name,
                                                                           onCode, &answers, NULL);
    CHECK(answers.count == 2 && answers.codes[0] == 0 && answers.codes[1] == 0);
}

static void noDevice(void) {
    Calls start = {0};
    Calls stop = {0};
    /* A name never initialised answers status 0, while this name equal to the type answers 1, the
       status a freshly made device reports in deviceHandle. */
    CHECK(DeviceController_getDeviceStatusWithDeviceType_deviceName("VessorQB2000", "c") == 0);
    CHECK(DeviceController_getDeviceStatusWithDeviceType_deviceName("VessorQB2000",
                                                                    "VessorQB2000") == 1);
    DeviceController_startSensingWithDeviceType_deviceName_action_options("VessorQB2000", "c",
                                                                          onCodeText, &start, NULL);
    /* The timeDate in the expected text equals what DeviceController_nowDate answers in
       vocabulary, which holds because no test has run the loop yet and the virtual clock has not
       moved. */
    CHECK(start.count == 1 && start.codes[0] == 7);
    CHECK(strcmp(start.texts[0],
                 "{ \"timeDate\" : \"2019-04-10T03:34:56.789\", \"action\" : \"Start\", "
                 "\"label\" : \"noDeviceTypeAndName\", \"body\" : \"{ \\\"value\\\" : "
                 "\\\"discoveryFailed\\\" }\" }") == 0);
    DeviceController_stopSensingWithDeviceType_deviceName_action_options("VessorQB2000", "c",
                                                                         onCode, &stop, NULL);
    DeviceController_disposeDeviceWithDeviceType_deviceName_action_options("VessorQB2000", "c",
                                                                           onCode, &stop, NULL);
    /* Stop and dispose on an unknown device both answer 7, like start. */
    CHECK(stop.count == 2 && stop.codes[0] == 7 && stop.codes[1] == 7);
    /* Lookups never create a device, so the name stays unknown after the failed start. */
    CHECK(DeviceController_getDeviceWithDeviceType_deviceName("VessorQB2000", "c") == NULL);
}

static void wholeMeasurement(void) {
    static const char* const options[] = {"detectInterval", "0.5", "rawmode", "true", NULL};
    Calls initialize = {0};
    Calls statuses = {0};
    Calls events = {0};
    Calls answers = {0};
    /* As testerFields shows, each A followed by a digit fills the next digit field, so A0 A1 A5
       give the 0.15 checked in the last event. */
    CHECK(hearKeys("whole.wav", "ABCA0A1A5B"));
    DeviceController_initializeDeviceWithDeviceType_deviceName_action_notifyStatusAction_options(
        "VessorQB2000", "c", onCodeText, &initialize, onStatus, &statuses, options);
    CHECK(initialize.count == 1 && initialize.codes[0] == 0);
    CHECK(strcmp(initialize.texts[0], "{ \"type\": \"VessorQB2000\", \"name\": \"c\" }") == 0);
    CHECK(initialize.contexts[0] == &initialize);
    /* Initialize reports status 5 once through the notify action, and each action gets back the
       context it was given. */
    CHECK(statuses.count == 1 && statuses.codes[0] == 5 && statuses.contexts[0] == &statuses);

    DeviceController_startSensingWithDeviceType_deviceName_action_options(
        "VessorQB2000", "c", onCodeText, &events, NULL);
    /* Start answers nothing at once; status 6 holds while the session runs. */
    CHECK(events.count == 0);
    CHECK(DeviceController_getDeviceStatusWithDeviceType_deviceName("VessorQB2000", "c") == 6);
    /* Four virtual seconds are enough for every key to be heard, giving events 22, 23 and 24 and
       then 4 with the reading. */
    RunLoop_runForSeconds(4);
    CHECK(events.count == 4);
    CHECK(events.codes[0] == 22 && events.codes[1] == 23 && events.codes[2] == 24 &&
          events.codes[3] == 4);
    CHECK(strstr(events.texts[3],
                 "\"label\" : \"BrAC\", \"value\" : \"0.15\", \"type\" : \"VessorQB2000\"") !=
          NULL);

    SensingDevice* device =
        DeviceController_getDeviceWithDeviceType_deviceName("VessorQB2000", "c");
    CHECK(device != NULL);
    if (device) {
        /* Eight bytes on purpose: Device_type reports the full length, 12, while copying only 7
           characters and the terminator. */
        char text[8];
        CHECK(Device_type(device, text, sizeof text) == strlen("VessorQB2000"));
        CHECK(strcmp(text, "VessorQ") == 0); /* cut to the buffer */
        CHECK(Device_status(device) == 6);
        /* Releases only the handle returned by the lookup; the controller still has the device,
           since stop and dispose below find it by name. */
        SensingDevice_release(device);
    }

    DeviceController_stopSensingWithDeviceType_deviceName_action_options("VessorQB2000", "c",
                                                                         onCode, &answers, NULL);
    DeviceController_disposeDeviceWithDeviceType_deviceName_action_options("VessorQB2000", "c",
                                                                           onCode, &answers, NULL);
    CHECK(answers.count == 2 && answers.codes[0] == 0 && answers.codes[1] == 0);
    /* The full status history is 5 after initialize, 6 at start, 5 after stop and 1 after dispose. */
    CHECK(statuses.count == 4 && statuses.codes[1] == 6 && statuses.codes[2] == 5 &&
          statuses.codes[3] == 1);
    CHECK(DeviceController_getDeviceStatusWithDeviceType_deviceName("VessorQB2000", "c") == 1);
}

static void deviceHandle(void) {
    Calls initialize = {0};
    Calls start = {0};
    Calls statuses = {0};
    Calls answers = {0};
    char text[64];
    /* Made without the controller, so lookups by name do not find it; it starts at status 1. */
    SensingDevice* device = VessorQB2000_initWithType_name("VessorQB2000", "direct");
    CHECK(Device_status(device) == 1);
    /* Start before initialize is refused with 9 and a "notReady" text. */
    Device_startWithAction(device, onCodeText, &start);
    CHECK(start.count == 1 && start.codes[0] == 9 &&
          strstr(start.texts[0], "\"notReady\"") != NULL);
    /* Set before initialize, or the status 5 that initialize reports would not be heard. */
    Device_setNotifyStatusWithAction(device, onStatus, &statuses);
    Device_initializeWithAction_options(device, onCodeText, &initialize, NULL);
    CHECK(initialize.count == 1 && initialize.codes[0] == 0);
    CHECK(statuses.count == 1 && statuses.codes[0] == 5);
    Device_setName(device, "renamed");
    Device_name(device, text, sizeof text);
    CHECK(strcmp(text, "renamed") == 0);
    Device_setType(device, "Other");
    CHECK(Device_type(device, text, sizeof text) == 5 && strcmp(text, "Other") == 0);
    Device_setStatus(device, 99); /* no such status: kept */
    CHECK(Device_status(device) == 5);
    Device_stopWithAction(device, onCode, &answers);
    Device_disposeWithAction(device, onCode, &answers);
    Device_disposeWithAction(device, onCode, &answers);
    /* Stop after initialize but with no start answers 14; the first dispose answers 0 and the
       second 16. */
    CHECK(answers.count == 3 && answers.codes[0] == 14 && answers.codes[1] == 0 &&
          answers.codes[2] == 16);
    SensingDevice_release(device);
}

/* A tone tester's digit field, read into a buffer of its own. */
static const char* digit(size_t (*field)(SensingDevice*, char*, size_t), SensingDevice* device) {
    /* A static buffer: every call overwrites the last result, so each result must be compared
       before the next call. */
    static char text[8];
    field(device, text, sizeof text);
    return text;
}

/* The tester's fields, read and set through the C entries, and what the
 * protocol does with what a caller set. */
static void testerFields(void) {
    /* "x" is not a number, so waitingTimeout stays at its default of 11. */
    static const char* const options[] = {"preparingTimeout", "2", "waitingTimeout", "x", NULL};
    Calls initialize = {0};
    Calls events = {0};
    Calls answers = {0};
    SensingDevice* device = VessorQB2000_initWithType_name("VessorQB2000", "fields");
    /* The defaults before any option: 0.25, 7, 11 and 10 seconds, qbstatus 1, er01 0 and empty
       digit fields. */
    CHECK(VessorQB2000_detectInterval(device) == 0.25);
    CHECK(VessorQB2000_preparingTimeout(device) == 7.0);
    CHECK(VessorQB2000_waitingTimeout(device) == 11.0);
    CHECK(VessorQB2000_measurementTimeout(device) == 10.0);
    CHECK(VessorQB2000_qbstatus(device) == 1);
    CHECK(VessorQB2000_er01(device) == 0);
    CHECK(strcmp(digit(VessorQB2000_fstdata, device), "") == 0);

    /* Options set the fields they name; a value that is no number keeps the field. */
    Device_initializeWithAction_options(device, onCodeText, &initialize, options);
    CHECK(VessorQB2000_preparingTimeout(device) == 2.0);
    CHECK(VessorQB2000_waitingTimeout(device) == 11.0);

    /* The keys of a reading without its end: the digits and er01 as collected. */
    CHECK(hearKeys("fields.wav", "ABA1A2A3"));
    Device_startWithAction(device, onCodeText, &events);
    RunLoop_runForSeconds(4);
    /* Without the closing key only 22 and 23 come; the tester waits at qbstatus 10 with the digits
       and er01 set. */
    CHECK(events.count == 2 && events.codes[0] == 22 && events.codes[1] == 23);
    CHECK(VessorQB2000_qbstatus(device) == 10);
    CHECK(strcmp(digit(VessorQB2000_fstdata, device), "1") == 0);
    CHECK(strcmp(digit(VessorQB2000_snddata, device), "2") == 0);
    CHECK(strcmp(digit(VessorQB2000_trddata, device), "3") == 0);
    CHECK(VessorQB2000_er01(device) == 1);
    /* A state that is not neutral refuses initialize; a value outside 0..11 is kept out. */
    VessorQB2000_setQbstatus(device, 12);
    CHECK(VessorQB2000_qbstatus(device) == 10);
    Device_initializeWithAction_options(device, onCodeText, &initialize, NULL);
    /* At qbstatus 10 initialize answers 17, where a neutral tester answers 0. */
    CHECK(initialize.count == 2 && initialize.codes[1] == 17);
    Device_stopWithAction(device, onCode, &answers);

    /* What a caller sets is what the protocol reads: a 9.99 after er01 ends in 27. */
    VessorQB2000_setFstdata(device, "9");
    VessorQB2000_setSnddata(device, "9");
    VessorQB2000_setTrddata(device, "9");
    CHECK(strcmp(digit(VessorQB2000_snddata, device), "9") == 0);
    VessorQB2000_setEr01(device, 0);
    CHECK(VessorQB2000_er01(device) == 0);
    VessorQB2000_setEr01(device, 1);
    VessorQB2000_setQbstatus(device, 10);
    /* Raised to 30 so the 10-second run below passes the 7 s at which runLoopEntries sees the
       preparing time-out. */
    VessorQB2000_setPreparingTimeout(device, 30);
    VessorQB2000_setDetectInterval(device, 0.5);
    CHECK(VessorQB2000_detectInterval(device) == 0.5);
    CHECK(hearKeys("end.wav", "BA"));
    events.count = 0;
    Device_startWithAction(device, onCodeText, &events);
    /* Past the 7 s of the preparing time-out before it was set: no 11 comes. */
    RunLoop_runForSeconds(10);
    CHECK(events.count == 2 && events.codes[0] == 27 && events.codes[1] == 22);
    CHECK(strstr(events.texts[0], "\"value\" : \"measurement timeout(er01)\"") != NULL);
    /* After the 27 the protocol starts over: qbstatus 2, er01 cleared and the digits emptied. */
    CHECK(VessorQB2000_qbstatus(device) == 2);
    CHECK(VessorQB2000_er01(device) == 0);
    CHECK(strcmp(digit(VessorQB2000_fstdata, device), "") == 0);
    Device_stopWithAction(device, onCode, &answers);
    /* Two answers in all, the earlier stop's and this one's, both 0. */
    CHECK(answers.count == 2 && answers.codes[0] == 0 && answers.codes[1] == 0);

    /* A caller may put a tester back to neutral, and it initialises again. */
    VessorQB2000_setQbstatus(device, 1);
    Device_initializeWithAction_options(device, onCodeText, &initialize, NULL);
    /* Back at qbstatus 1, initialize answers 0 again. */
    CHECK(initialize.count == 3 && initialize.codes[2] == 0);
    SensingDevice_release(device);
}

static void vocabulary(void) {
    int64_t value = -1;
    char text[64];
    /* DeviceStatus accepts values up to 7 and DeviceReturnCode up to 27; 8, 28 and -1 are refused. */
    CHECK(DeviceStatus_initWithRawValue(7, &value) == 1 && value == 7);
    CHECK(DeviceStatus_initWithRawValue(8, &value) == 0);
    CHECK(DeviceReturnCode_initWithRawValue(27, &value) == 1 && value == 27);
    CHECK(DeviceReturnCode_initWithRawValue(28, &value) == 0);
    CHECK(DeviceReturnCode_initWithRawValue(-1, &value) == 0);
    /* The answer is the full length, 23, even without a buffer, so a caller can first ask for the
       size and then copy. */
    CHECK(DeviceController_nowDate(text, sizeof text) == 23);
    CHECK(strcmp(text, "2019-04-10T03:34:56.789") == 0);
    CHECK(DeviceController_nowDate(NULL, 0) == 23);
    CHECK(SensingVersionNumber == 1.0);
    CHECK(strstr((const char*)SensingVersionString, "Sensing") != NULL);
}

/* Counts how many times it ran, through the int its context points at. */
static void countBlock(void* context) { ++*(int*)context; }

/* Stops the loop from inside a posted block, the way a callback would. */
static void stopBlock(void* context) {
    (void)context;
    RunLoop_stop();
}

static void runLoopEntries(void) {
    /* A stop with nothing running is not kept for the next run. */
    double start = cabi_now();
    RunLoop_stop();
    RunLoop_runForSeconds(2.5);
    /* An exact comparison: the virtual clock moves by exactly the requested 2.5 s, and the earlier
       stop did not cut the run short. */
    CHECK(cabi_now() == start + 2.5);

    /* One pass runs what is posted and due, and neither waits nor moves the clock. */
    int ran = 0;
    cabi_post(countBlock, &ran);
    start = cabi_now();
    /* A pass answers 1 when nothing stopped it; a second pass with nothing posted still answers 1
       and runs nothing. */
    CHECK(RunLoop_runOnce() == 1);
    CHECK(ran == 1 && cabi_now() == start);
    CHECK(RunLoop_runOnce() == 1 && ran == 1);
    cabi_post(stopBlock, NULL);
    cabi_post(countBlock, &ran);
    /* The stop posted before the counter makes this pass answer 0; ran reaches 2 by the end of the
       next pass. */
    CHECK(RunLoop_runOnce() == 0);
    CHECK(RunLoop_runOnce() == 1); /* the stop was used up */
    CHECK(ran == 2);

    /* The tester's 7-second time-out passes in virtual time, exactly when due. */
    Calls statuses = {0};
    Calls events = {0};
    /* With only the first key heard, the tester stays in preparing until its 7-second time-out, so
       22 is followed by 11. */
    CHECK(hearKeys("a.wav", "A"));
    initializeAndStart("timeout", &statuses, &events, onCodeText);
    RunLoop_runForSeconds(10);
    CHECK(events.count == 2 && events.codes[0] == 22 && events.codes[1] == 11);
    CHECK(strstr(events.texts[1], "\"value\" : \"measurement canceled(in preparing)\"") != NULL);
    stopAndDispose("timeout");

    /* A stop from a callback ends runForSeconds early, with the clock where it
     * stood (the keys of that poll are handled all the same). */
    Calls stopping = {0};
    /* Going by the checks below, stopAt is the code on which the record stops the run loop. */
    stopping.stopAt = 22;
    CHECK(hearKeys("measurement.wav", "ABCA0A1A5B"));
    initializeAndStart("stopped", &statuses, &stopping, onCodeText);
    start = cabi_now();
    RunLoop_runForSeconds(30);
    CHECK(stopping.count >= 1 && stopping.count < 4 && stopping.codes[0] == 22);
    /* The clock moved less than 2 s of the 30 asked for. */
    CHECK(cabi_now() < start + 2);
    /* run goes on until a callback stops it; the guard only bounds a failure. */
    stopping.stopAt = 4;
    /* The guard ends RunLoop_run after 30 virtual seconds if no callback stops it, and is
       cancelled after the run. */
    cabi_stopAfter(30);
    start = cabi_now();
    RunLoop_run();
    cabi_cancelStop();
    CHECK(cabi_now() < start + 30);
    /* The four events are counted across both runs: 22 from the first, then 23, 24 and 4. */
    CHECK(stopping.count == 4 && stopping.codes[1] == 23 && stopping.codes[2] == 24 &&
          stopping.codes[3] == 4);
    stopAndDispose("stopped");

    RunLoop_useRealClock();
    CHECK(cabi_isVirtualClock() == 0);
    /* Ends on the virtual clock, so later tests still run in virtual time. */
    RunLoop_useVirtualClock();
    CHECK(cabi_isVirtualClock() == 1);
}

static void audioInputChoice(void) {
    typedef struct {
        const char* name;
        int sampleRate;
        int channels;
        CabiFormat format;
        const char* reason;
    } Unfit;
    /* Each recording differs from the accepted format in one property, with the exact reason its
       refusal must give. */
    static const Unfit unfit[] = {
        {"cd.wav", 44100, 1, CABI_WAV_PCM16, "sample rate is 44100 Hz, expected 8000 Hz"},
        {"stereo.wav", 8000, 2, CABI_WAV_PCM16, "2 channels, expected mono"},
        {"8bit.wav", 8000, 1, CABI_WAV_PCM_U8, "samples are 8-bit PCM, expected 16-bit PCM"},
        {"float.wav", 8000, 1, CABI_WAV_FLOAT, "samples are 32-bit float, expected 16-bit PCM"},
        {"tones.aiff", 8000, 1, CABI_AIFF_PCM16, "not a WAV recording (AIFF)"},
    };
    char reason[128];
    const char* kept = cabi_path("kept.wav");
    CHECK(cabi_writeRecordingOfKeys(kept, "ABCA0A1A5B", 8000, 1, CABI_WAV_PCM16));
    /* Taken before the refusals; the session below still hears its 0.15, which shows a refusal
       leaves this input in place. */
    CHECK(AudioInput_useRecordingWithPath(kept, reason, sizeof reason) == 1);

    /* Refused recordings say why and leave the input as it was. */
    for (size_t i = 0; i < sizeof unfit / sizeof unfit[0]; ++i) {
        const char* path = cabi_path(unfit[i].name);
        CHECK(cabi_writeRecordingOfKeys(path, "1", unfit[i].sampleRate, unfit[i].channels,
                                        unfit[i].format));
        /* Preset so that a refusal that writes no reason fails the comparison. */
        strcpy(reason, "?");
        CHECK(AudioInput_useRecordingWithPath(path, reason, sizeof reason) == 0);
        /* Prints the reason actually given before the check, so a mismatch shows what was said. */
        if (strcmp(reason, unfit[i].reason) != 0)
            fprintf(stderr, "%s: %s\n", unfit[i].name, reason);
        CHECK(strcmp(reason, unfit[i].reason) == 0);
    }
    CHECK(AudioInput_useRecordingWithPath(cabi_path("missing.wav"), reason, sizeof reason) == 0);
    CHECK(strcmp(reason, "cannot open: No such file or directory") == 0);
    /* The path built from an empty name is refused as not a regular file. */
    CHECK(AudioInput_useRecordingWithPath(cabi_path(""), reason, sizeof reason) == 0);
    CHECK(strcmp(reason, "not a regular file") == 0);
    CHECK(AudioInput_useRecordingWithPath(NULL, reason, sizeof reason) == 0);
    CHECK(strcmp(reason, "no recording given") == 0);
    /* An empty path is refused as well; its reason is not checked. */
    CHECK(AudioInput_useRecordingWithPath("", reason, sizeof reason) == 0);
    /* The reason is cut to the buffer; none is asked for with no buffer. */
    char shortReason[8];
    CHECK(AudioInput_useRecordingWithPath(cabi_path("cd.wav"), shortReason, sizeof shortReason) ==
          0);
    /* Seven characters and the terminator fit into the eight bytes. */
    CHECK(strcmp(shortReason, "sample ") == 0);
    CHECK(AudioInput_useRecordingWithPath(cabi_path("cd.wav"), NULL, 0) == 0);
    /* NULL and empty names are refused, and no capture device name is set yet. */
    CHECK(AudioInput_useCaptureDeviceWithName(NULL) == 0);
    CHECK(AudioInput_useCaptureDeviceWithName("") == 0);
    CHECK(strcmp(cabi_captureDeviceName(), "") == 0);

    Calls statuses = {0};
    Calls events = {0};
    initializeAndStart("kept", &statuses, &events, onCodeText);
    RunLoop_runForSeconds(4);
    CHECK(events.count == 4 && events.codes[3] == 4);
    CHECK(strstr(events.texts[3], "\"value\" : \"0.15\"") != NULL);
    stopAndDispose("kept");

    /* A named device is what the next session opens; this one does not exist. */
    CHECK(AudioInput_useCaptureDeviceWithName("nosuch") == 1);
    CHECK(strcmp(cabi_captureDeviceName(), "nosuch") == 0);
    /* Captures the system log, where the failure to open the device is reported. */
    cabi_captureSystemLog();
    Calls quiet = {0};
    initializeAndStart("device", &statuses, &quiet, onCodeText);
    /* The refusal appears only in the log: the initialize and start calls still return, and no
       event arrives within a second. */
    CHECK(strstr(cabi_systemLog(), "Can't create new input: capture device nosuch: ") != NULL);
    RunLoop_runForSeconds(1);
    CHECK(quiet.count == 0);
    stopAndDispose("device");

    AudioInput_useDefaultCaptureDevice();
    /* Choosing the default device sets the name to "default". */
    CHECK(strcmp(cabi_captureDeviceName(), "default") == 0);
}

/* What a decoder leaves outside itself: its keys on the pasteboard, and a
 * console line for a buffer that comes while it is not recording. */
static void decoderOutputs(void) {
    /* Made directly, without a tester; recording starts on the recording set just before. */
    SensingDTMFDecoder* decoder = DTMFDecoder_init();
    CHECK(hearKeys("pasteboard.wav", "1#"));
    DTMFDecoder_startRecording(decoder);
    RunLoop_runForSeconds(3);
    /* After three seconds the detect buffer holds both keys, in the order they were heard. */
    CHECK(strcmp(DTMFDecoder_getDetectBuffer(decoder), "1#") == 0);
    DTMFDecoder_copyBuffer(decoder);
    CHECK(strcmp(cabi_pasteboardText(), "1#") == 0);
    DTMFDecoder_stopRecording(decoder);

    int16_t samples[180] = {0};
    SensingAudioQueueBuffer buffer = {samples, sizeof samples, sizeof samples};
    cabi_captureConsole();
    /* Sent after stopRecording, with the decoder's record state as user data, so the callback
       takes its not-recording path. */
    DTMFDecoder_AudioInputCallback(DTMFDecoder_recordState(decoder), NULL, &buffer, NULL, 180,
                                   NULL);
    CHECK(strcmp(cabi_console(), "Not recording, returning\n") == 0);
    cabi_releaseConsole();
    SensingDTMFDecoder_release(decoder);
}

int main(void) {
    RunLoop_useVirtualClock(); /* before the set-up pins the wall clock to it */
    cabi_setUp();
    vocabulary(); /* first: the clock stands still until a test runs the loop */
    noDevice();
    wholeMeasurement();
    deviceHandle();
    testerFields();
    runLoopEntries();
    audioInputChoice();
    decoderOutputs();
    cabi_tearDown();
    /* The exit status is 1 as soon as any check has failed. */
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
