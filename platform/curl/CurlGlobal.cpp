#include "platform/curl/CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>
#include <string>

namespace platform::curl {

// Runs curl_global_init once per process under std::call_once and keeps its code in a static, so
// every later call, from any thread, reports that same outcome.
Result<void> startCurl() {
    static std::once_flag once;
    static CURLcode outcome = CURLE_OK;
    std::call_once(once, [] { outcome = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (outcome == CURLE_OK) return {};
    return Error{static_cast<int>(outcome),
                 std::string("curl could not be started: ") + curl_easy_strerror(outcome)};
}

}  // namespace platform::curl
