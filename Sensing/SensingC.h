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
 * Call from one thread: the one whose run loop drives the testers. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*SensingCodeTextAction)(void* context, int64_t code, const char* text);
typedef void (*SensingCodeAction)(void* context, int64_t code);
typedef void (*SensingStatusAction)(void* context, int64_t status);

extern const double SensingVersionNumber;
extern const unsigned char SensingVersionString[];

/* DeviceController */
void DeviceController_initializeDeviceWithDeviceType_deviceName_action_notifyStatusAction_options(
    const char* deviceType, const char* deviceName, SensingCodeTextAction action,
    void* actionContext, SensingStatusAction notifyStatusAction, void* notifyStatusContext,
    const char* const* options);
void DeviceController_startSensingWithDeviceType_deviceName_action_options(
    const char* deviceType, const char* deviceName, SensingCodeTextAction action, void* context,
    const char* const* options);
void DeviceController_stopSensingWithDeviceType_deviceName_action_options(
    const char* deviceType, const char* deviceName, SensingCodeAction action, void* context,
    const char* const* options);
void DeviceController_disposeDeviceWithDeviceType_deviceName_action_options(
    const char* deviceType, const char* deviceName, SensingCodeAction action, void* context,
    const char* const* options);
int64_t DeviceController_getDeviceStatusWithDeviceType_deviceName(const char* deviceType,
                                                                  const char* deviceName);

/* Texts are copied into the caller's buffer, cut to fit and always zero-terminated
 * when size > 0; the answer is the text's full length (as snprintf). */
size_t DeviceController_nowDate(char* buffer, size_t size);
size_t DeviceController_formattedErrorString_dataString(const char* label, const char* dataString,
                                                        char* buffer, size_t size);

/* Raw values: answer 1 and store the value when it is in range, otherwise 0. */
int DeviceStatus_initWithRawValue(int64_t rawValue, int64_t* status);
int DeviceReturnCode_initWithRawValue(int64_t rawValue, int64_t* code);

/* A device reached directly: a handle shares the device with the registry; release
 * each handle once. */
typedef struct SensingDevice SensingDevice;
SensingDevice* DeviceController_getDeviceWithDeviceType_deviceName(const char* deviceType,
                                                                   const char* deviceName);
SensingDevice* VessorQB2000_initWithType_name(const char* type, const char* name);
void SensingDevice_release(SensingDevice* device);

size_t Device_type(SensingDevice* device, char* buffer, size_t size);
void Device_setType(SensingDevice* device, const char* type);
size_t Device_name(SensingDevice* device, char* buffer, size_t size);
void Device_setName(SensingDevice* device, const char* name);
int64_t Device_status(SensingDevice* device);
void Device_setStatus(SensingDevice* device, int64_t status);
void Device_initializeWithAction_options(SensingDevice* device, SensingCodeTextAction action,
                                         void* context, const char* const* options);
void Device_startWithAction(SensingDevice* device, SensingCodeTextAction action, void* context);
void Device_stopWithAction(SensingDevice* device, SensingCodeAction action, void* context);
void Device_disposeWithAction(SensingDevice* device, SensingCodeAction action, void* context);
void Device_setNotifyStatusWithAction(SensingDevice* device, SensingStatusAction action,
                                      void* context);

#ifdef __cplusplus
}
#endif

#endif
