// A C++ caller of the installed library: its installed C++ headers stand on
// their own (every one is included), and the facade links and answers.
#include <cstdio>
#include <string>

#include "Sensing/DTMFTables.h"
#include "Sensing/Device.h"
#include "Sensing/DeviceController.h"
#include "Sensing/DeviceTypes.h"
#include "Sensing/Messages.h"
#include "Sensing/SensingC.h"
#include "Sensing/SensingExport.h"

int main() {
    using namespace sensing;
    int failed = 0;
    auto check = [&](bool condition, const char* what) {
        if (!condition) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failed;
        }
    };
    check(DeviceController::getDeviceStatus("VessorQB2000", "VessorQB2000") ==
              DeviceStatus::unInitialized,
          "the registered tester is not initialised");
    DeviceReturnCode answer = DeviceReturnCode::success;
    DeviceController::stopSensing("VessorQB2000", "nobody",
                                  [&](DeviceReturnCode code) { answer = code; });
    check(answer == DeviceReturnCode::noDeviceTypeAndName, "stop without a device answers 7");
    check(deviceText("VessorQB2000", "") == "{ \"type\": \"VessorQB2000\", \"name\": \"\" }",
          "device text");
    check(std::string(dtmfCodes) == "123A456B789C*0#D", "keypad");
    std::printf("%d failed\n", failed);
    return failed == 0 ? 0 : 1;
}
