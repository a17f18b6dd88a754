#pragma once
// What start, stop and dispose answer when a tester's status refuses them. The rules are
// the same for every tester type; only the layout of the start refusal's text is the
// tester's own (its formattedStartString), under the label kStatusCheck.

#include <optional>

#include "Sensing/DeviceTypes.h"

namespace sensing::detail {

inline constexpr const char* kStatusCheck = "StatusCheck";

struct StartRefusal {
    DeviceReturnCode code;
    // The value of the text that goes with the code.
    const char* value;
};

// Each answers none where the status lets the call go ahead.
std::optional<StartRefusal> startRefusal(DeviceStatus status);
std::optional<DeviceReturnCode> stopRefusal(DeviceStatus status);
std::optional<DeviceReturnCode> disposeRefusal(DeviceStatus status);

}  // namespace sensing::detail
