#include "platform/media/FileBytes.h"

#include <cerrno>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/foundation/FileManager.h"

namespace platform::media {

Result<Bytes> readFileBytes(const std::filesystem::path& file) {
    // Only regular files: a folder or a FIFO has no image in it, and reading one could block.
    try {
        auto data =
            FileManager::contentsOfRegularFile(file, std::numeric_limits<std::size_t>::max());
        if (!data) return Error{data.error().code, data.error().description};
        return std::move(*data);
    } catch (const std::bad_alloc&) {
        return Error{ENOMEM, "No memory for the contents of \"" + file.string() + "\"."};
    } catch (const std::length_error&) {
        return Error{ENOMEM, "No memory for the contents of \"" + file.string() + "\"."};
    }
}

}  // namespace platform::media
