#pragma once
// Why a curl operation failed: curl's code and a sentence made only from
// curl's own texts (curl_easy_strerror and the handle's error buffer) or an
// option's name, never from an option's value, with every secret that the
// handle was given masked.

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Export.h"

namespace platform::curl {

struct CurlError {
    CURLcode code = CURLE_OK;
    // The option curl refused, when setting an option failed; absent when the
    // transfer itself failed.
    std::optional<CURLoption> option;
    std::string description;
};

// Replaces each occurrence of each non-empty secret in the text.
BW_EXPORT void maskSecrets(std::string& text, const std::vector<std::string>& secrets);

// curl's text for a transfer's failure: "<curl_easy_strerror>" followed by
// " (<error buffer>)" when the buffer holds anything.
std::string describeFailure(CURLcode code, std::string_view errorBuffer);

// "curl refused the option CURLOPT_<name>: <curl_easy_strerror>".
std::string describeRefusedOption(CURLoption option, CURLcode code);

}  // namespace platform::curl
