#pragma once
// Settings files of "key = value" lines, and the environment that can override
// them. A leading UTF-8 byte-order mark is skipped, and so are blank lines and
// lines starting with "#"; key and value are trimmed. Errors name the file and
// the line number, never any part of a line, which may hold a secret (a pasted
// password is often all a line holds).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/foundation/FileManager.h"

namespace platform {

struct ConfigAssignment {
    int line = 0;
    std::string key;
    std::string value;
};

// Settings files are small; anything larger is refused rather than read.
constexpr std::size_t kMaximumConfigFileSize = 1024 * 1024;

// Reads a regular file of at most kMaximumConfigFileSize bytes; a FIFO, a
// device or a larger file fails at once.
BW_EXPORT FileResult<std::vector<ConfigAssignment>> readConfigFile(
    const std::filesystem::path& file);

// An error about one line of a settings file: the file, the line number and the reason.
BW_EXPORT FileError configLineError(const std::filesystem::path& file, int line,
                                    const std::string& reason);

// Looks up an environment variable; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
BW_EXPORT std::optional<std::string> processEnvironment(const std::string& name);

}  // namespace platform
