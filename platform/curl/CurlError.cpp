/*
 * Builds the error texts for curl failures from curl's own strings and masks secrets in them; the
 * handle runs maskSecrets over each transfer failure that describeFailure words.
 */
#include "platform/curl/CurlError.h"

namespace platform::curl {

void maskSecrets(std::string& text, const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        // An empty secret is skipped, because it would match at every position of the text.
        if (secret.empty()) continue;
        for (auto found = text.find(secret); found != std::string::npos;
             found = text.find(secret, found))
            text.replace(found, secret.size(), "********");
    }
}

std::string describeFailure(CURLcode code, std::string_view errorBuffer) {
    std::string text = curl_easy_strerror(code);
    if (!errorBuffer.empty()) text += " (" + std::string(errorBuffer) + ")";
    return text;
}

std::string describeRefusedOption(CURLoption option, CURLcode code) {
    // curl_easy_option_by_id gives null for an id this curl does not know, and its names lack the
    // CURLOPT_ prefix, which is added here; an unknown option 9999 reads as "number 9999".
    const curl_easyoption* known = curl_easy_option_by_id(option);
    std::string name = known && known->name ? std::string("CURLOPT_") + known->name
                                            : "number " + std::to_string(static_cast<int>(option));
    return "curl refused the option " + name + ": " + curl_easy_strerror(code);
}

}  // namespace platform::curl
