/* A caller of the installed library, built with nothing but its public header
 * and pkg-config: one measurement from a recording of the tones A B C A 0 A 1
 * A 5 B in virtual time, then every refusal a caller can meet.
 * Usage: SensingClient RECORDING.wav */
#include <stdio.h>
#include <string.h>

#include "Sensing/SensingC.h"

static int passed = 0;
static int failed = 0;

#define CHECK(condition)                                                            \
    do {                                                                            \
        if (condition) {                                                            \
            ++passed;                                                               \
        } else {                                                                    \
            ++failed;                                                               \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
        }                                                                           \
    } while (0)

#define MAX_CALLS 16

typedef struct {
    int count;
    int64_t codes[MAX_CALLS];
    char texts[MAX_CALLS][256];
    int64_t stopAt; /* ends the run in progress on this code; 0 for never */
} Calls;

static void onCodeText(void* context, int64_t code, const char* text) {
    Calls* calls = (Calls*)context;
    if (calls->count < MAX_CALLS) {
        calls->codes[calls->count] = code;
        snprintf(calls->texts[calls->count], sizeof calls->texts[0], "%s", text);
    }
    ++calls->count;
    if (calls->stopAt != 0 && code == calls->stopAt) RunLoop_stop();
}

static void onCode(void* context, int64_t code) { onCodeText(context, code, ""); }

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

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s RECORDING.wav\n", argv[0]);
        return 2;
    }
    RunLoop_useVirtualClock();
    measurement(argv[1]);
    refusals(argv[0]);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
