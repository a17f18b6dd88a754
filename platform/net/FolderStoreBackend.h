#pragma once
// Object storage in a folder, for when no
// endpoint is configured. Layout under the root:
//   bucket/key                      the object's bytes
//   .content-types/bucket/key       its content type, as text
//   .staging/                       files being written, renamed into place when complete
// Bucket names start with a letter or digit, so neither dot folder can be a bucket.

#include <filesystem>

#include "platform/core/Export.h"
#include "platform/net/ObjectStoreBackend.h"

namespace platform {

class BW_EXPORT FolderStoreBackend final : public ObjectStoreBackend {
public:
    explicit FolderStoreBackend(std::filesystem::path root);
    Result<void, TransferError> putObject(const PutObjectRequest& request) override;

    static std::filesystem::path objectPath(const std::filesystem::path& root,
                                            const std::string& bucket, const std::string& key);
    static std::filesystem::path contentTypePath(const std::filesystem::path& root,
                                                 const std::string& bucket, const std::string& key);

private:
    std::filesystem::path root_;
};

}  // namespace platform
