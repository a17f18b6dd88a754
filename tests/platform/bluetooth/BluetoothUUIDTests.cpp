/*
 * Checks BluetoothUUID parsing and writing from one table. 16-bit and 32-bit forms, and full UUIDs
 * built on the base UUID, are written back in their shortest upper-case form. Any other full UUID
 * is written in full, and malformed text is refused. Equality follows the parsed value, whatever
 * form the text took.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/bluetooth/BluetoothUUID.h"

namespace platform::bluetooth {
namespace {

struct UUIDCase {
    const char* text;
    std::optional<std::string> written;  // none: refused
};

TEST(BluetoothUUID, ShortFormsStandForUUIDsOnTheBaseUUID) {
    // Refused: empty text, three or five digits, a non-hex digit, a sign, and 32 hex digits with
    // no hyphens.
    const UUIDCase cases[] = {
        {"180D", "180D"},
        {"180d", "180D"},
        {"0000180D", "180D"},
        {"0000180D-0000-1000-8000-00805F9B34FB", "180D"},
        {"1234ABCD", "1234ABCD"},
        {"1234abcd-0000-1000-8000-00805f9b34fb", "1234ABCD"},
        {"6E400001-B5A3-F393-E0A9-E50E24DCCA9E", "6E400001-B5A3-F393-E0A9-E50E24DCCA9E"},
        {"", std::nullopt},
        {"18D", std::nullopt},
        {"180D0", std::nullopt},
        {"18G0", std::nullopt},
        {"+180", std::nullopt},
        {"6E400001B5A3F393E0A9E50E24DCCA9E", std::nullopt},
    };
    for (const auto& c : cases) {
        auto uuid = BluetoothUUID::fromString(c.text);
        ASSERT_EQ(uuid.has_value(), c.written.has_value()) << c.text;
        if (uuid) {
            EXPECT_EQ(uuid->uuidString(), *c.written) << c.text;
        }
    }
    // Short and full forms of the same UUID compare equal, in any letter case.
    EXPECT_EQ(BluetoothUUID::fromString("180D"),
              BluetoothUUID::fromString("0000180d-0000-1000-8000-00805f9b34fb"));
    EXPECT_NE(BluetoothUUID::fromString("180D"), BluetoothUUID::fromString("180F"));
}

}  // namespace
}  // namespace platform::bluetooth
