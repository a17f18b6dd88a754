#pragma once
// How the upload client reaches object storage: static credentials, a region
// and an endpoint. Without an endpoint, objects go to a folder store on disk so
// that the application works with no cloud account.

#include <filesystem>
#include <string>

namespace platform {

struct StaticCredentials {
    std::string accessKeyId;
    std::string secretAccessKey;
};

struct ObjectStorageConfiguration {
    std::string region;
    StaticCredentials credentials;
    // "https://host[:port][/prefix]" of S3 or an S3-compatible service; "http://"
    // is accepted too, for servers on this machine. Empty: the folder store.
    std::string endpoint;
    // The folder store keeps each object at folderStoreRoot/bucket/key.
    std::filesystem::path folderStoreRoot;
    // Certificate authorities to trust instead of the system's bundle, as tests
    // with their own authority need. Verification itself always stays on.
    std::filesystem::path caFile;
};

}  // namespace platform
