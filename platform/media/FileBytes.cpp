#include "platform/media/FileBytes.h"

#include <fstream>
#include <new>
#include <stdexcept>

namespace platform::media {

std::optional<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& file) {
    // A folder opens like a file but reports a nonsense size, so only regular files are read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    try {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
        stream.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
        if (!stream) return std::nullopt;
        return data;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

}  // namespace platform::media
