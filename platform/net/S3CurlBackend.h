#pragma once
// S3 or an S3-compatible service through libcurl (internal to the net library).
// curl signs each request with SigV4; the body's SHA-256 goes in
// x-amz-content-sha256, which curl 7.88 does not add by itself.

#include <string>
#include <string_view>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/net/ObjectStorageConfiguration.h"
#include "platform/net/ObjectStoreBackend.h"

namespace platform {

class S3CurlBackend final : public ObjectStoreBackend {
public:
    explicit S3CurlBackend(ObjectStorageConfiguration configuration);
    Result<void, TransferError> putObject(const PutObjectRequest& request) override;

private:
    ObjectStorageConfiguration configuration_;
};

// Pure helpers, apart so that tests can check them without a server.
namespace s3 {

// Each byte of the key outside A-Z a-z 0-9 - . _ ~ and '/' as %XY, as SigV4's
// canonical path for S3 expects it.
BW_EXPORT std::string encodeKey(std::string_view key);

// The object's URL: path style (endpoint/bucket/key) for custom endpoints, the
// bucket as host name for AWS's own when the bucket name allows it. An error
// says why the endpoint cannot be used, without quoting it.
BW_EXPORT Result<std::string> objectUrl(std::string_view endpoint, std::string_view bucket,
                                        std::string_view key);

// Code, Message and RequestId of an S3 error document; absent ones are empty.
struct ErrorDocument {
    std::string code;
    std::string message;
    std::string requestId;
};
BW_EXPORT ErrorDocument parseErrorDocument(std::string_view body);

}  // namespace s3

}  // namespace platform
