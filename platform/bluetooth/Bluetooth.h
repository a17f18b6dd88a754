#pragma once
// What the Bluetooth LE central speaks of: the state of the machine's adapter, the state of a
// link to a peripheral, and what a peripheral advertises.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/bluetooth/BluetoothUUID.h"
#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Uuid.h"

namespace platform::bluetooth {

// The adapter as centrals see it. Scans and connections run only while it is powered on.
enum class CentralState {
    unknown,
    resetting,
    unsupported,
    unauthorized,
    poweredOff,
    poweredOn,
};

enum class PeripheralState {
    disconnected,
    connecting,
    connected,
    disconnecting,
};

// "powered_on", "disconnected" and so on, for descriptions and logs.
BW_EXPORT std::string_view centralStateName(CentralState state);
BW_EXPORT std::string_view peripheralStateName(PeripheralState state);

// One advertisement: values by key, as the system reports them.
using AdvertisementValue = std::variant<std::string, std::vector<BluetoothUUID>, Bytes>;
using AdvertisementData = std::map<std::string, AdvertisementValue>;
// The advertised local name (a text) and the advertised services (a list of UUIDs).
inline constexpr std::string_view kAdvertisementDataLocalNameKey = "kCBAdvDataLocalName";
inline constexpr std::string_view kAdvertisementDataServiceUUIDsKey = "kCBAdvDataServiceUUIDs";

// Why a connection, a discovery or a notification change failed, or why a link was lost.
using BluetoothError = Error;

// A peripheral as the adapter knows it.
struct PeripheralInfo {
    Uuid identifier;
    std::optional<std::string> name;
};

}  // namespace platform::bluetooth
