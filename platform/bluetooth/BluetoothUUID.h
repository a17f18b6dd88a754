#pragma once
// The identifier of a Bluetooth LE service or characteristic: a 16-, 32- or 128-bit UUID. The
// short forms stand for UUIDs on the Bluetooth base UUID (0000xxxx-0000-1000-8000-00805F9B34FB),
// so "180D" and "0000180D-0000-1000-8000-00805F9B34FB" are the same identifier.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Export.h"
#include "platform/foundation/Uuid.h"

namespace platform::bluetooth {

class BW_EXPORT BluetoothUUID {
public:
    // 4 or 8 hexadecimal digits, or a canonical 128-bit text, in either case; none otherwise.
    static std::optional<BluetoothUUID> fromString(std::string_view text);
    explicit BluetoothUUID(const Uuid& uuid) : uuid_(uuid) {}

    const Uuid& uuid() const { return uuid_; }
    // Upper-case: 4 digits for a 16-bit UUID, 8 for a 32-bit one, the canonical form otherwise.
    std::string uuidString() const;

    auto operator<=>(const BluetoothUUID&) const = default;

private:
    Uuid uuid_;
};

}  // namespace platform::bluetooth
