#pragma once
// curl's process-wide start. curl_global_init is not safe to race with other
// threads using curl, so owners of curl work (an upload client, an SMTP
// session) call startCurl() on the thread that makes them, before their
// worker threads exist. Later calls return the first call's outcome.
// curl is never cleaned up: workers may still be ending while the process exits.

#include "platform/core/Export.h"
#include "platform/core/Result.h"

namespace platform::curl {

// Error::code is the CURLcode of curl_global_init.
BW_EXPORT Result<void> startCurl();

}  // namespace platform::curl
