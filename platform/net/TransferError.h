#pragma once
// Why an upload failed, as a value: a sentence that says what failed (the
// server's HTTP status and error code, or the transport's or file system's
// reason) and a small dictionary of details. Neither ever holds the secret key.

#include <map>
#include <string>

#include "platform/core/Export.h"
#include "platform/core/UserInfo.h"

namespace platform {

struct BW_EXPORT TransferError {
    enum class Kind {
        invalidRequest,  // the configuration, bucket, key or content type cannot be used
        file,            // the file to upload, or the folder store, could not be read or written
        transport,       // no answer from the server (connection, TLS, time-out)
        server,          // the server answered with an error status
        cancelled,       // the transfer utility went away before the transfer ended
    };

    Kind kind = Kind::invalidRequest;
    long httpStatus = 0;     // the server's status, for Kind::server
    std::string serverCode;  // the server's error code, such as "SignatureDoesNotMatch"
    std::string description;
    std::map<std::string, std::string> userInfo;

    // The dictionary as text, one "key = value;" line per entry between braces.
    std::string userInfoDescription() const;
};

}  // namespace platform
