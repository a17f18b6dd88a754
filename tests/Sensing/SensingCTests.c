/* Drives the library through its C ABI only, as a caller in another language would. */
#include <stdio.h>
#include <string.h>

#include "Sensing/SensingC.h"
#include "tests/Sensing/CAbiTestSupport.h"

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
    void* contexts[MAX_CALLS];
} Calls;

static void onCodeText(void* context, int64_t code, const char* text) {
    Calls* calls = (Calls*)context;
    if (calls->count < MAX_CALLS) {
        calls->codes[calls->count] = code;
        snprintf(calls->texts[calls->count], sizeof calls->texts[0], "%s", text);
        calls->contexts[calls->count] = context;
    }
    ++calls->count;
}

static void onCode(void* context, int64_t code) { onCodeText(context, code, ""); }

static void onStatus(void* context, int64_t status) { onCodeText(context, status, ""); }

static void noDevice(void) {
    Calls start = {0};
    Calls stop = {0};
    CHECK(DeviceController_getDeviceStatusWithDeviceType_deviceName("VessorQB2000", "c") == 0);
    CHECK(DeviceController_getDeviceStatusWithDeviceType_deviceName("VessorQB2000",
                                                                    "VessorQB2000") == 1);
    DeviceController_startSensingWithDeviceType_deviceName_action_options("VessorQB2000", "c",
                                                                          onCodeText, &start, NULL);
    CHECK(start.count == 1 && start.codes[0] == 7);
    CHECK(strcmp(start.texts[0],
                 "{ \"timeDate\" : \"2019-04-10T03:34:56.789\", \"action\" : \"Start\", "
                 "\"label\" : \"noDeviceTypeAndName\", \"body\" : \"{ \\\"value\\\" : "
                 "\\\"discoveryFailed\\\" }\" }") == 0);
    DeviceController_stopSensingWithDeviceType_deviceName_action_options("VessorQB2000", "c",
                                                                         onCode, &stop, NULL);
    DeviceController_disposeDeviceWithDeviceType_deviceName_action_options("VessorQB2000", "c",
                                                                           onCode, &stop, NULL);
    CHECK(stop.count == 2 && stop.codes[0] == 7 && stop.codes[1] == 7);
    CHECK(DeviceController_getDeviceWithDeviceType_deviceName("VessorQB2000", "c") == NULL);
}

static void wholeMeasurement(void) {
    static const char* const options[] = {"detectInterval", "0.5", "rawmode", "true", NULL};
    Calls initialize = {0};
    Calls statuses = {0};
    Calls events = {0};
    Calls answers = {0};
    cabi_useRecordingOfKeys("ABCA0A1A5B");
    DeviceController_initializeDeviceWithDeviceType_deviceName_action_notifyStatusAction_options(
        "VessorQB2000", "c", onCodeText, &initialize, onStatus, &statuses, options);
    CHECK(initialize.count == 1 && initialize.codes[0] == 0);
    CHECK(strcmp(initialize.texts[0], "{ \"type\": \"VessorQB2000\", \"name\": \"c\" }") == 0);
    CHECK(initialize.contexts[0] == &initialize);
    CHECK(statuses.count == 1 && statuses.codes[0] == 5 && statuses.contexts[0] == &statuses);

    DeviceController_startSensingWithDeviceType_deviceName_action_options(
        "VessorQB2000", "c", onCodeText, &events, NULL);
    CHECK(events.count == 0);
    CHECK(DeviceController_getDeviceStatusWithDeviceType_deviceName("VessorQB2000", "c") == 6);
    cabi_runFor(4);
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
        char text[8];
        CHECK(Device_type(device, text, sizeof text) == strlen("VessorQB2000"));
        CHECK(strcmp(text, "VessorQ") == 0); /* cut to the buffer */
        CHECK(Device_status(device) == 6);
        SensingDevice_release(device);
    }

    DeviceController_stopSensingWithDeviceType_deviceName_action_options("VessorQB2000", "c",
                                                                         onCode, &answers, NULL);
    DeviceController_disposeDeviceWithDeviceType_deviceName_action_options("VessorQB2000", "c",
                                                                           onCode, &answers, NULL);
    CHECK(answers.count == 2 && answers.codes[0] == 0 && answers.codes[1] == 0);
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
    SensingDevice* device = VessorQB2000_initWithType_name("VessorQB2000", "direct");
    CHECK(Device_status(device) == 1);
    Device_startWithAction(device, onCodeText, &start);
    CHECK(start.count == 1 && start.codes[0] == 9 &&
          strstr(start.texts[0], "\"notReady\"") != NULL);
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
    CHECK(answers.count == 3 && answers.codes[0] == 14 && answers.codes[1] == 0 &&
          answers.codes[2] == 16);
    SensingDevice_release(device);
}

static void vocabulary(void) {
    int64_t value = -1;
    char text[64];
    CHECK(DeviceStatus_initWithRawValue(7, &value) == 1 && value == 7);
    CHECK(DeviceStatus_initWithRawValue(8, &value) == 0);
    CHECK(DeviceReturnCode_initWithRawValue(27, &value) == 1 && value == 27);
    CHECK(DeviceReturnCode_initWithRawValue(28, &value) == 0);
    CHECK(DeviceReturnCode_initWithRawValue(-1, &value) == 0);
    CHECK(DeviceController_nowDate(text, sizeof text) == 23);
    CHECK(strcmp(text, "2019-04-10T03:34:56.789") == 0);
    CHECK(DeviceController_nowDate(NULL, 0) == 23);
    CHECK(SensingVersionNumber == 1.0);
    CHECK(strstr((const char*)SensingVersionString, "Sensing") != NULL);
}

int main(void) {
    cabi_setUp();
    vocabulary(); /* first: the clock stands still until a test runs the loop */
    noDevice();
    wholeMeasurement();
    deviceHandle();
    cabi_tearDown();
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
