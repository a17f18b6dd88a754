#pragma once
// The vendor identifier of this installation: a random UUID made once and kept
// in a file, so it stays the same for the application on this machine.

#include <optional>
#include <string>

namespace platform {

class DeviceIdentity {
public:
    // Where the identifier is kept; the application passes a file in its Library folder.
    static void setIdentifierFile(const std::string& path);
    // Upper-case canonical UUID text; none when no file is set or it cannot be
    // read or made.
    static std::optional<std::string> identifierForVendor();
    // A new random (version 4) UUID, upper-case canonical text.
    static std::string makeUuid();
};

}  // namespace platform
