/* A caller of the installed library, built with nothing but its public header,
 * the call records beside it and pkg-config: one measurement from a recording
 * of the tones A B C A 0 A 1 A 5 B in virtual time, then every refusal a
 * caller can meet, then the decoder, the tester's own entries and the
 * facade's inner steps.
 * Usage: SensingClient RECORDING.wav */
#include <stdio.h>
#include <string.h>

#include "Sensing/SensingC.h"
/* Beside this file, so the installed build needs no flags of the project. */
#include "CallRecords.h"

static void onBool(void* context, int value) { onCodeText(context, value, ""); }

/* The last call answered exactly this code, and its text holds the part. */
static int lastIs(const Calls* calls, int64_t code, const char* part) {
    if (calls->count < 1 || calls->count > MAX_CALLS) return 0;
    return calls->codes[calls->count - 1] == code &&
           strstr(calls->texts[calls->count - 1], part) != NULL;
}

#define TYPE "VessorQB2000"

static void measurement(const char* recording) {
    Calls initialize = {0};
    Calls statuses = {0};
    Calls events = {0};
    Calls second = {0};
    Calls answers = {0};
    char reason[128];

    CHECK(AudioInput_useRecordingWithPath(recording, reason, sizeof reason) == 1);
    DeviceController_initializeDeviceWithDeviceType_deviceName_action_notifyStatusAction_options(
        TYPE, "client", onCodeText, &initialize, onCode, &statuses, NULL);
    CHECK(lastIs(&initialize, 0, "{ \"type\": \"VessorQB2000\", \"name\": \"client\" }"));
    DeviceController_stopSensingWithDeviceType_deviceName_action_options(TYPE, "client", onCode,
                                                                         &answers, NULL);
    CHECK(lastIs(&answers, 14, ""));

    DeviceController_startSensingWithDeviceType_deviceName_action_options(
        TYPE, "client", onCodeText, &events, NULL);
    CHECK(events.count == 0);
    DeviceController_startSensingWithDeviceType_deviceName_action_options(
        TYPE, "client", onCodeText, &second, NULL);
    CHECK(lastIs(&second, 12, "\"label\" : \"StatusCheck\", \"value\" : \"alreadyRunning\""));

    /* A measurement under way refuses a new initialize. */
    events.stopAt = 22;
    RunLoop_runForSeconds(30);
    CHECK(events.count >= 1 && events.count < 4 && events.codes[0] == 22);
    SensingDevice* device = DeviceController_getDeviceWithDeviceType_deviceName(TYPE, "client");
    Calls refused = {0};
    Device_initializeWithAction_options(device, onCodeText, &refused, NULL);
    CHECK(lastIs(&refused, 17, "\"value\" : \"measurement is in progress\""));
    SensingDevice_release(device);

    events.stopAt = 4;
    RunLoop_runForSeconds(30);
    CHECK(events.count == 4 && events.codes[1] == 23 && events.codes[2] == 24);
    CHECK(lastIs(&events, 4,
                 "\"action\" : \"data\", \"label\" : \"BrAC\", \"value\" : \"0.15\", \"type\" : "
                 "\"VessorQB2000\" }"));

    DeviceController_stopSensingWithDeviceType_deviceName_action_options(TYPE, "client", onCode,
                                                                         &answers, NULL);
    CHECK(lastIs(&answers, 0, ""));
    DeviceController_disposeDeviceWithDeviceType_deviceName_action_options(TYPE, "client", onCode,
                                                                           &answers, NULL);
    CHECK(lastIs(&answers, 0, ""));
    DeviceController_disposeDeviceWithDeviceType_deviceName_action_options(TYPE, "client", onCode,
                                                                           &answers, NULL);
    CHECK(lastIs(&answers, 16, ""));
    CHECK(statuses.count == 4 && statuses.codes[0] == 5 && statuses.codes[1] == 6 &&
          statuses.codes[2] == 5 && statuses.codes[3] == 1);
}

static void refusals(const char* notARecording) {
    Calls calls = {0};
    char reason[128];
    CHECK(AudioInput_useRecordingWithPath(notARecording, reason, sizeof reason) == 0);
    CHECK(strncmp(reason, "not an audio file", 17) == 0);

    /* Nothing registered under the name. */
    DeviceController_startSensingWithDeviceType_deviceName_action_options(TYPE, "nobody",
                                                                          onCodeText, &calls, NULL);
    CHECK(lastIs(&calls, 7, "\"body\" : \"{ \\\"value\\\" : \\\"discoveryFailed\\\" }\""));
    DeviceController_stopSensingWithDeviceType_deviceName_action_options(TYPE, "nobody", onCode,
                                                                         &calls, NULL);
    CHECK(lastIs(&calls, 7, ""));
    DeviceController_disposeDeviceWithDeviceType_deviceName_action_options(TYPE, "nobody", onCode,
                                                                           &calls, NULL);
    CHECK(lastIs(&calls, 7, ""));
    DeviceController_initializeDeviceWithDeviceType_deviceName_action_notifyStatusAction_options(
        "Thermometer", "", onCodeText, &calls, NULL, NULL, NULL);
    CHECK(lastIs(&calls, 7, "") && strcmp(calls.texts[calls.count - 1], "") == 0);
    /* The tester registered from the start, never initialised. */
    DeviceController_startSensingWithDeviceType_deviceName_action_options(TYPE, TYPE, onCodeText,
                                                                          &calls, NULL);
    CHECK(lastIs(&calls, 9, "\"value\" : \"notReady\""));

    /* What each status refuses, on a tester reached directly. */
    typedef struct {
        int64_t status;
        int64_t start;
        const char* startValue;
        int64_t stop;
        int64_t dispose;
    } ByStatus;
    static const ByStatus table[] = {
        {0, 10, "failedToStart", 13, 15},
        {1, 9, "notReady", 9, 16},
        {3, 9, "notReady", 9, 17},
        {7, 12, "alreadyRunning", 0, 0},
    };
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i) {
        SensingDevice* device = VessorQB2000_initWithType_name(TYPE, "direct");
        char value[64];
        Device_setStatus(device, table[i].status);
        Device_startWithAction(device, onCodeText, &calls);
        snprintf(value, sizeof value, "\"value\" : \"%s\"", table[i].startValue);
        CHECK(lastIs(&calls, table[i].start, value));
        if (table[i].stop != 0) {
            Device_stopWithAction(device, onCode, &calls);
            CHECK(lastIs(&calls, table[i].stop, ""));
            Device_disposeWithAction(device, onCode, &calls);
            CHECK(lastIs(&calls, table[i].dispose, ""));
        }
        CHECK(Device_status(device) == table[i].status);
        SensingDevice_release(device);
    }
}

/* The keypad's "1" (697 Hz + 1209 Hz, 10000 each), made with the cosine
 * recurrence x[n] = 2 cos(w) x[n-1] - x[n-2], whose cos(w) comes from the
 * band's resonator coefficients, c1 / (1 + c2). Its phase runs on from
 * buffer to buffer. */
typedef struct {
    double twoCos[2];
    double x[2][2]; /* per tone: x[n-2], x[n-1] */
} KeyOne;

static KeyOne keyOne(void) {
    static const int bands[2] = {0, 4};
    KeyOne tone;
    for (int t = 0; t < 2; ++t) {
        const double* c = DTMFDecoder_filterCoefficients[bands[t]];
        tone.twoCos[t] = 2 * c[1] / (1 + c[2]);
        tone.x[t][0] = 10000;
        tone.x[t][1] = 10000 * tone.twoCos[t] / 2;
    }
    return tone;
}

static void play(KeyOne* tone, int16_t* samples, size_t count) {
    for (size_t n = 0; n < count; ++n) {
        double sum = 0;
        for (int t = 0; t < 2; ++t) {
            sum += tone->x[t][0];
            double next = tone->twoCos[t] * tone->x[t][1] - tone->x[t][0];
            tone->x[t][0] = tone->x[t][1];
            tone->x[t][1] = next;
        }
        samples[n] = (int16_t)sum;
    }
}

/* Runs buffers of 180 samples through the decoder's input callback: `tone`
 * buffers of the key "1", then `silence` buffers of nothing. */
static void deliver(SensingDTMFDecoder* decoder, int tone, int silence) {
    KeyOne one = keyOne();
    for (int i = 0; i < tone + silence; ++i) {
        int16_t samples[180] = {0};
        if (i < tone) play(&one, samples, 180);
        SensingAudioQueueBuffer buffer = {samples, sizeof samples, sizeof samples};
        SensingAudioTimeStamp time = {i * 180.0};
        DTMFDecoder_AudioInputCallback(DTMFDecoder_recordState(decoder), NULL, &buffer, &time, 180,
                                       NULL);
    }
}

/* A decoder of its own: its settings, its properties, the keys of the
 * recording in its detect buffer, buffers delivered by hand, and the
 * exported signal path. */
static void decoder(const char* recording) {
    SensingDTMFDecoder* decoder = DTMFDecoder_init();
    CHECK(DTMFDecoder_getNoiseLevel(decoder) == 0.5f);
    CHECK(DTMFDecoder_getPowerMethod(decoder) == 0);

    /* Settings out of range are normalised and stored; a new decoder loads them. */
    typedef struct {
        float level;
        float storedLevel;
        int64_t method;
        int64_t storedMethod;
    } Setting;
    static const Setting settings[] = {
        {0.25f, 0.25f, 2, 2}, {1.0f, 1.0f, 0, 0},  {0.0f, 0.5f, 3, 1},
        {1.5f, 0.5f, -1, 1},  {-2.0f, 0.5f, 1, 1}, {0.5f, 0.5f, 0, 0},
    };
    for (size_t i = 0; i < sizeof settings / sizeof settings[0]; ++i) {
        DTMFDecoder_setNoiseLevel(decoder, settings[i].level);
        DTMFDecoder_setPowerMethod(decoder, settings[i].method);
        SensingDTMFDecoder* loaded = DTMFDecoder_init();
        CHECK(DTMFDecoder_getNoiseLevel(loaded) == settings[i].storedLevel);
        CHECK(DTMFDecoder_getPowerMethod(loaded) == settings[i].storedMethod);
        SensingDTMFDecoder_release(loaded);
    }
    DTMFDecoder_loadSettings(decoder);
    CHECK(DTMFDecoder_getPowerMethod(decoder) == 0);

    /* Plain properties. */
    static const double freqs[2] = {697, 1209};
    CHECK(DTMFDecoder_currentFreqs(decoder) == NULL);
    DTMFDecoder_setCurrentFreqs(decoder, freqs);
    CHECK(DTMFDecoder_currentFreqs(decoder) == freqs);
    DTMFDecoder_setLastcount(decoder, 7);
    CHECK(DTMFDecoder_lastcount(decoder) == 7);
    DTMFDecoder_setLedbin(decoder, 0x30); /* kept, but not what getLedBin answers */
    CHECK(DTMFDecoder_getLedBin(decoder) == 0);

    /* Before the first recording a reset changes nothing. */
    CHECK(DTMFDecoder_running(decoder) == 0);
    DTMFDecoder_resetBuffer(decoder);
    CHECK(DTMFDecoder_getBufferChanged(decoder) == 0);
    CHECK(strcmp(DTMFDecoder_getDetectBuffer(decoder), "") == 0);

    /* The recording's keys, heard while the run loop runs. */
    CHECK(AudioInput_useRecordingWithPath(recording, NULL, 0) == 1);
    DTMFDecoder_startRecording(decoder);
    CHECK(DTMFDecoder_running(decoder) == 1);
    CHECK(DTMFDecoder_lastcount(decoder) == 0);
    RunLoop_runForSeconds(10);
    CHECK(DTMFDecoder_getBufferChanged(decoder) == 1);
    CHECK(strcmp(DTMFDecoder_getDetectBuffer(decoder), "ABCA0A1A5B") == 0);
    DTMFDecoder_setBufferChanged(decoder, 0);
    CHECK(DTMFDecoder_getBufferChanged(decoder) == 0);
    DTMFDecoder_resetBuffer(decoder);
    CHECK(DTMFDecoder_getBufferChanged(decoder) == 1);
    CHECK(strcmp(DTMFDecoder_getDetectBuffer(decoder), "") == 0);

    /* Buffers delivered by hand: a "1" of 4 buffers shows in the lookup and the
     * leds at once, and is appended once silence has lasted 40 buffers (a few
     * more while the resonators ring on). */
    DTMFDecoder_setBufferChanged(decoder, 0);
    deliver(decoder, 4, 0);
    CHECK(DTMFDecoder_lookupDTMFCode() == '1');
    CHECK(DTMFDecoder_getLedBin(decoder) == ((1 << 0) | (1 << 4)));
    deliver(decoder, 0, 39);
    CHECK(strcmp(DTMFDecoder_getDetectBuffer(decoder), "") == 0);
    CHECK(DTMFDecoder_getBufferChanged(decoder) == 0);
    deliver(decoder, 0, 10);
    CHECK(strcmp(DTMFDecoder_getDetectBuffer(decoder), "1") == 0);
    CHECK(DTMFDecoder_getBufferChanged(decoder) == 1);

    DTMFDecoder_stopRecording(decoder);
    CHECK(DTMFDecoder_getLedBin(decoder) == 0);
    CHECK(DTMFDecoder_running(decoder) == 1);
    /* Not recording: a delivered buffer is left as it is. */
    int16_t samples[180];
    KeyOne one = keyOne();
    play(&one, samples, 180);
    int16_t before = samples[5];
    SensingAudioQueueBuffer buffer = {samples, sizeof samples, sizeof samples};
    DTMFDecoder_AudioInputCallback(DTMFDecoder_recordState(decoder), NULL, &buffer, NULL, 180,
                                   NULL);
    CHECK(samples[5] == before);
    CHECK(strcmp(DTMFDecoder_getDetectBuffer(decoder), "1") == 0);
    DTMFDecoder_setRunning(decoder, 0);
    DTMFDecoder_resetBuffer(decoder);
    CHECK(strcmp(DTMFDecoder_getDetectBuffer(decoder), "1") == 0);
    SensingDTMFDecoder_release(decoder);

    /* The tables, and one resonator step at a time: the 697 Hz band rings with
     * a 697 Hz tone, the 1633 Hz band hardly moves. */
    CHECK(strcmp(DTMFDecoder_dtmfCodes, "123A456B789C*0#D") == 0);
    CHECK(DTMFDecoder_filterCoefficients[0][0] == 0.0027296344659431039);
    CHECK(DTMFDecoder_filterCoefficients[4][1] == 1.158603326387692);
    CHECK(DTMFDecoder_filterCoefficients[7][2] == 0.98725634488569614);
    double twoCos =
        2 * DTMFDecoder_filterCoefficients[0][1] / (1 + DTMFDecoder_filterCoefficients[0][2]);
    double x0 = 1000;
    double x1 = 1000 * twoCos / 2;
    double ringing = 0;
    double quiet = 0;
    for (int n = 0; n < 1600; ++n) {
        double in0 = DTMFDecoder_bandPassFilter(0, x0);
        double in7 = DTMFDecoder_bandPassFilter(7, x0);
        if (n >= 1200) {
            if (in0 > ringing) ringing = in0;
            if (in7 > quiet) quiet = in7;
        }
        double next = twoCos * x1 - x0;
        x0 = x1;
        x1 = next;
    }
    CHECK(ringing > 10 * quiet);
    CHECK(DTMFDecoder_bandPassFilter(8, 1000) == 0 && DTMFDecoder_bandPassFilter(-1, 1000) == 0);
}

/* A tester reached directly, its poll timer too slow to tick: the recording's
 * keys wait in its decoder until doAction handles them all in one go. */
static void testerByHand(const char* recording) {
    static const char* const slowPoll[] = {"detectInterval", "1000", NULL};
    Calls initialize = {0};
    Calls events = {0};
    Calls answers = {0};
    Calls connecting = {0};
    char text[256];
    SensingDevice* device = VessorQB2000_initWithType_name(TYPE, "hand");
    CHECK(VessorQB2000_decoder(device) == NULL);
    CHECK(VessorQB2000_qbstatus(device) == 1);
    Device_initializeWithAction_options(device, onCodeText, &initialize, slowPoll);
    CHECK(lastIs(&initialize, 0, "\"name\": \"hand\""));
    CHECK(VessorQB2000_detectInterval(device) == 1000.0);
    SensingDTMFDecoder* decoder = VessorQB2000_decoder(device);
    CHECK(decoder != NULL);
    VessorQB2000_setnotifyConnectingStatus(device, onBool, &connecting);

    CHECK(AudioInput_useRecordingWithPath(recording, NULL, 0) == 1);
    Device_startWithAction(device, onCodeText, &events);
    RunLoop_runForSeconds(10);
    CHECK(events.count == 0);
    CHECK(VessorQB2000_qbstatus(device) == 1);
    if (decoder) CHECK(strcmp(DTMFDecoder_getDetectBuffer(decoder), "ABCA0A1A5B") == 0);

    VessorQB2000_doAction(device);
    CHECK(events.count == 4 && events.codes[0] == 22 && events.codes[1] == 23 &&
          events.codes[2] == 24);
    CHECK(lastIs(&events, 4, "\"label\" : \"BrAC\", \"value\" : \"0.15\""));
    CHECK(VessorQB2000_qbstatus(device) == 1);
    if (decoder) {
        CHECK(strcmp(DTMFDecoder_getDetectBuffer(decoder), "") == 0);
        CHECK(DTMFDecoder_getBufferChanged(decoder) == 0);
    }
    VessorQB2000_doAction(device); /* nothing new: no event */
    CHECK(events.count == 4);
    CHECK(connecting.count == 0);

    /* The tester's texts. */
    size_t length = VessorQB2000_formattedStartString_dataString(device, "StatusCheck", "notReady",
                                                                 text, sizeof text);
    CHECK(length == strlen(text) && strncmp(text, "{ \"timeDate\" : \"", 16) == 0);
    CHECK(strstr(text,
                 "\", \"action\" : \"Start\", \"label\" : \"StatusCheck\", "
                 "\"value\" : \"notReady\" }") != NULL);
    VessorQB2000_formattedInitString_dataString(
        device, "Measurement", "measurement canceled(in waiting)", text, sizeof text);
    CHECK(strstr(text,
                 "\"action\" : \"Initialize\", \"label\" : \"Measurement\", "
                 "\"value\" : \"measurement canceled(in waiting)\" }") != NULL);
    static const char* const data =
        "{ \"timeDate\" : \"2019-04-10T12:34:56.789+09:00\", \"action\" : \"data\", "
        "\"label\" : \"BrAC\", \"value\" : \"0.15\", \"type\" : \"VessorQB2000\" }";
    CHECK(VessorQB2000_formattedDataString_nowDate_dataString(
              device, "BrAC", "2019-04-10T12:34:56.789+09:00", "0.15", text, sizeof text) ==
          strlen(data));
    CHECK(strcmp(text, data) == 0);
    char cut[9];
    VessorQB2000_formattedDataString_nowDate_dataString(device, "BrAC", "now", "0.15", cut,
                                                        sizeof cut);
    CHECK(strcmp(cut, "{ \"timeD") == 0);
    CHECK(VessorQB2000_formattedDataString_dataString(device, "BrAC", "0.15", text, sizeof text) ==
              0 &&
          strcmp(text, "") == 0);

    Device_stopWithAction(device, onCode, &answers);
    Device_disposeWithAction(device, onCode, &answers);
    CHECK(answers.count == 2 && answers.codes[0] == 0 && answers.codes[1] == 0);
    SensingDTMFDecoder_release(decoder);
    SensingDevice_release(device);

    int64_t status = -1;
    CHECK(QB2000Status_initWithRawValue(11, &status) == 1 && status == 11);
    CHECK(QB2000Status_initWithRawValue(12, &status) == 0 && status == 11);
    CHECK(QB2000Status_initWithRawValue(-1, &status) == 0);
}

/* The facade's inner steps and a registry of its own. */
static void facadeInside(void) {
    char key[64];
    SensingDeviceMap* devices = DeviceController_loadDevices();
    CHECK(SensingDeviceMap_count(devices) == 1);
    CHECK(SensingDeviceMap_keyAtIndex(devices, 0, key, sizeof key) == 27);
    CHECK(strcmp(key, "VessorQB2000___VessorQB2000") == 0);
    CHECK(SensingDeviceMap_keyAtIndex(devices, 1, key, sizeof key) == 0 && strcmp(key, "") == 0);
    CHECK(SensingDeviceMap_deviceForKey(devices, "VessorQB2000___") == NULL);
    SensingDevice* loaded = SensingDeviceMap_deviceForKey(devices, "VessorQB2000___VessorQB2000");
    CHECK(loaded != NULL);
    if (loaded) {
        char name[32];
        Device_name(loaded, name, sizeof name);
        CHECK(strcmp(name, "VessorQB2000") == 0 && Device_status(loaded) == 1);
        /* A copy of its own: the registry's tester is another one. */
        Device_setStatus(loaded, 5);
        CHECK(DeviceController_getDeviceStatusWithDeviceType_deviceName(TYPE, TYPE) == 1);
        SensingDevice_release(loaded);
    }
    SensingDeviceMap_release(devices);

    /* Inner initialize replaces a registered device without disposing of it. */
    Calls answers = {0};
    Calls statuses = {0};
    DeviceController_initializeDeviceInnerWithDeviceType_deviceName_action_notifyStatusAction_options(
        TYPE, "inner", onCodeText, &answers, onCode, &statuses, NULL);
    CHECK(lastIs(&answers, 0, "{ \"type\": \"VessorQB2000\", \"name\": \"inner\" }"));
    SensingDevice* first = DeviceController_getDeviceWithDeviceType_deviceName(TYPE, "inner");
    DeviceController_initializeDeviceInnerWithDeviceType_deviceName_action_notifyStatusAction_options(
        TYPE, "inner", onCodeText, &answers, onCode, &statuses, NULL);
    CHECK(answers.count == 2 && answers.codes[1] == 0);
    CHECK(statuses.count == 2 && statuses.codes[0] == 5 && statuses.codes[1] == 5);
    CHECK(Device_status(first) == 5);
    Device_setName(first, "old");
    SensingDevice* second = DeviceController_getDeviceWithDeviceType_deviceName(TYPE, "inner");
    char name[32];
    Device_name(second, name, sizeof name);
    CHECK(strcmp(name, "inner") == 0);
    SensingDevice_release(second);
    SensingDevice_release(first);
    DeviceController_initializeDeviceInnerWithDeviceType_deviceName_action_notifyStatusAction_options(
        "Dummy", "inner", onCodeText, &answers, NULL, NULL, NULL);
    CHECK(lastIs(&answers, 7, "") && strcmp(answers.texts[answers.count - 1], "") == 0);

    SensingDeviceController* controller = DeviceController_init();
    CHECK(controller != NULL);
    SensingDeviceController_release(controller);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s RECORDING.wav\n", argv[0]);
        return 2;
    }
    RunLoop_useVirtualClock();
    measurement(argv[1]);
    refusals(argv[0]);
    decoder(argv[1]);
    testerByHand(argv[1]);
    facadeInside();
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
