#pragma once
// The vendor identifier of this installation: a random UUID made once and kept
// in a file, so it stays the same for the application on this machine.

#include <mutex>
#include <optional>
#include <string>

#include "platform/core/Export.h"

namespace platform {

class BW_EXPORT DeviceIdentity {
public:
    // Kept in this file (the application's is in its Library folder); empty: nowhere.
    explicit DeviceIdentity(std::string identifierFile);

    // Upper-case canonical UUID text; none when no file is set or it cannot be
    // read or made. Thread-safe.
    std::optional<std::string> identifierForVendor();
    // A new random (version 4) UUID, upper-case canonical text.
    static std::string makeUuid();

private:
    const std::string identifierFile_;
    std::mutex mutex_;
    std::optional<std::string> cached_;
};

}  // namespace platform
