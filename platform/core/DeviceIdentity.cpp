/*
 * Keeps an installation's UUID in one file: the first call reads it, or makes one and writes it,
 * then caches the text under a mutex so later calls skip the file. A failure answers none and is
 * not cached, so the next call tries again.
 */
#include "platform/core/DeviceIdentity.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace platform {

namespace {

// Accepts only 36 characters with dashes at 8, 13, 18 and 23 and upper-case hex digits everywhere
// else; lower case fails.
bool isCanonicalUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-'
                 : !(std::isdigit(static_cast<unsigned char>(text[i])) ||
                     (text[i] >= 'A' && text[i] <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string DeviceIdentity::makeUuid() {
    std::array<unsigned char, 16> bytes{};
    size_t filled = 0;
    // Loops until all 16 bytes are filled; a call that fails or gives fewer bytes is simply
    // repeated.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) filled += static_cast<size_t>(got);
    }
    // Sets the version nibble to 4 and the top variant bits to 10, as a version 4 UUID needs.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

DeviceIdentity::DeviceIdentity(std::string identifierFile)
    : identifierFile_(std::move(identifierFile)) {}

std::optional<std::string> DeviceIdentity::identifierForVendor() {
    std::lock_guard lock(mutex_);
    if (cached_) return cached_;
    if (identifierFile_.empty()) return std::nullopt;
    {
        std::ifstream in(identifierFile_);
        std::string text;
        if (in && std::getline(in, text) && isCanonicalUuid(text)) return cached_ = text;
    }
    // Made once; O_EXCL keeps a second process from replacing the first one's identifier.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(identifierFile_).parent_path(),
                                        error);
    std::string made = makeUuid() + "\n";
    // When the file already exists, open fails and nothing is written; the read below then
    // decides, so a file holding text that is not a canonical UUID is never replaced and every
    // call answers none.
    int fd = ::open(identifierFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        bool ok = ::write(fd, made.data(), made.size()) == static_cast<ssize_t>(made.size());
        ok = ::close(fd) == 0 && ok;
        if (!ok) return std::nullopt;
    }
    // Reading back returns whichever process's identifier was written first.
    std::ifstream in(identifierFile_);
    std::string text;
    if (in && std::getline(in, text) && isCanonicalUuid(text)) return cached_ = text;
    return std::nullopt;
}

}  // namespace platform
