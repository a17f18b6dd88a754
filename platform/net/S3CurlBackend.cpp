#include "platform/net/S3CurlBackend.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <variant>
#include <vector>

namespace platform {

namespace s3 {

std::string encodeKey(std::string_view key) {
    static const char hex[] = "0123456789ABCDEF";
    // ASCII classes spelt out: std::isalnum follows the locale.
    auto isUnreserved = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~';
    };
    std::string encoded;
    encoded.reserve(key.size());
    for (unsigned char c : key) {
        if (isUnreserved(c) || c == '/') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0xf];
        }
    }
    return encoded;
}

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The host name without its port; an IPv6 literal keeps its brackets.
std::string_view hostOf(std::string_view authority) {
    auto colon = authority.rfind(':');
    auto bracket = authority.rfind(']');
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket))
        return authority;
    return authority.substr(0, colon);
}

// A bucket that can stand as a DNS label under AWS's wildcard certificate.
bool isHostCompatibleBucket(std::string_view bucket) {
    if (bucket.size() < 3 || bucket.size() > 63 || bucket.front() == '-' || bucket.back() == '-')
        return false;
    for (unsigned char c : bucket) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

std::string unescapeXml(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            result += text[i];
            continue;
        }
        auto end = text.find(';', i);
        if (end == std::string_view::npos) {
            result += text.substr(i);
            break;
        }
        std::string_view entity = text.substr(i + 1, end - i - 1);
        if (entity == "lt")
            result += '<';
        else if (entity == "gt")
            result += '>';
        else if (entity == "amp")
            result += '&';
        else if (entity == "quot")
            result += '"';
        else if (entity == "apos")
            result += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            bool isHex = entity[1] == 'x' || entity[1] == 'X';
            unsigned long code = std::strtoul(std::string(entity.substr(isHex ? 2 : 1)).c_str(),
                                              nullptr, isHex ? 16 : 10);
            // Error texts are ASCII in practice; anything else is kept as written.
            if (code > 0 && code < 0x80)
                result += static_cast<char>(code);
            else
                result += "&" + std::string(entity) + ";";
        } else {
            result += "&" + std::string(entity) + ";";
        }
        i = end;
    }
    return result;
}

std::string elementText(std::string_view body, std::string_view name) {
    std::string open = "<" + std::string(name) + ">";
    std::string close = "</" + std::string(name) + ">";
    auto start = body.find(open);
    if (start == std::string_view::npos) return {};
    start += open.size();
    auto end = body.find(close, start);
    if (end == std::string_view::npos) return {};
    return unescapeXml(body.substr(start, end - start));
}

}  // namespace

ObjectUrl objectUrl(std::string_view endpoint, std::string_view bucket, std::string_view key) {
    auto schemeEnd = endpoint.find("://");
    if (schemeEnd == std::string_view::npos)
        return {{}, "the endpoint has no scheme (https:// or http://)"};
    std::string_view scheme = endpoint.substr(0, schemeEnd);
    if (scheme != "https" && scheme != "http")
        return {{},
                "the endpoint's scheme \"" + std::string(scheme) + "\" is neither https nor http"};
    std::string_view rest = endpoint.substr(schemeEnd + 3);
    auto pathStart = rest.find('/');
    std::string_view authority = rest.substr(0, pathStart);
    std::string_view prefix =
        pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    if (authority.empty() || rest.find_first_of("@?#") != std::string_view::npos)
        // The endpoint is not quoted: what it carries before "@" may be a password.
        return {{}, "the endpoint has no usable host (scheme://host[:port][/path], without "
                    "user information, query or fragment)"};

    std::string_view host = hostOf(authority);
    std::string base = std::string(scheme) + "://";
    if (endsWith(host, ".amazonaws.com") && prefix.empty() && isHostCompatibleBucket(bucket))
        return {base + std::string(bucket) + "." + std::string(authority) + "/" + encodeKey(key),
                {}};
    return {base + std::string(authority) + std::string(prefix) + "/" + encodeKey(bucket) + "/" +
                encodeKey(key),
            {}};
}

ErrorDocument parseErrorDocument(std::string_view body) {
    return {elementText(body, "Code"), elementText(body, "Message"),
            elementText(body, "RequestId")};
}

}  // namespace s3

namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
constexpr std::size_t kMaxErrorBody = 64 * 1024;

struct TransferState {
    UploadBodyReader* body = nullptr;
    std::optional<TransferError> bodyError;
    std::string responseBody;
    const PutObjectRequest* request = nullptr;
};

std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* userData) {
    auto* state = static_cast<TransferState*>(userData);
    auto chunk = state->body->read(buffer, size * count);
    if (chunk.error) {
        state->bodyError = std::move(chunk.error);
        return CURL_READFUNC_ABORT;
    }
    return chunk.size;
}

std::size_t keepResponse(char* data, std::size_t size, std::size_t count, void* userData) {
    auto* state = static_cast<TransferState*>(userData);
    std::size_t length = size * count;
    if (state->responseBody.size() < kMaxErrorBody)
        state->responseBody.append(data,
                                   std::min(length, kMaxErrorBody - state->responseBody.size()));
    return length;
}

int reportProgress(void* userData, curl_off_t, curl_off_t, curl_off_t uploadTotal,
                   curl_off_t uploaded) {
    auto* state = static_cast<TransferState*>(userData);
    if (state->request->cancelled && state->request->cancelled->load()) return 1;
    if (state->request->progress && uploadTotal > 0)
        state->request->progress(static_cast<std::uint64_t>(uploaded),
                                 static_cast<std::uint64_t>(uploadTotal));
    return 0;
}

bool hasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Hex SHA-256 of the whole body, which is left at its start again.
std::variant<std::string, TransferError> hashBody(const PutObjectRequest& request,
                                                  UploadBodyReader& body) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr))
        return uploadError(request, TransferError::Kind::transport,
                           "the body's SHA-256 could not be computed");
    std::vector<char> buffer(256 * 1024);
    while (true) {
        if (request.cancelled && request.cancelled->load())
            return uploadError(request, TransferError::Kind::cancelled,
                               "the transfer was cancelled");
        auto chunk = body.read(buffer.data(), buffer.size());
        if (chunk.error) return std::move(*chunk.error);
        if (chunk.size == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), chunk.size);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    if (auto error = body.rewind()) return std::move(*error);
    return text;
}

}  // namespace

S3CurlBackend::S3CurlBackend(ObjectStorageConfiguration configuration)
    : m_configuration(std::move(configuration)) {}

std::optional<TransferError> S3CurlBackend::putObject(const PutObjectRequest& request) {
    using Kind = TransferError::Kind;
    if (m_configuration.region.empty() || hasControlCharacters(m_configuration.region) ||
        m_configuration.region.find(':') != std::string::npos)
        return uploadError(request, Kind::invalidRequest, "no usable region is configured");
    if (request.bucket.empty() || request.bucket.find('/') != std::string::npos ||
        hasControlCharacters(request.bucket))
        return uploadError(request, Kind::invalidRequest, "the bucket name cannot be used");
    if (request.key.empty() || request.key.find('\0') != std::string::npos)
        return uploadError(request, Kind::invalidRequest,
                           "the object key is empty or holds a NUL character");
    if (hasControlCharacters(request.contentType))
        return uploadError(request, Kind::invalidRequest,
                           "the content type holds a control character");
    auto url = s3::objectUrl(m_configuration.endpoint, request.bucket, request.key);
    if (url.url.empty()) return uploadError(request, Kind::invalidRequest, url.problem);

    UploadBodyReader body(request);
    if (auto error = body.open()) return error;
    auto payloadHash = hashBody(request, body);
    if (auto* error = std::get_if<TransferError>(&payloadHash)) return std::move(*error);

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return uploadError(request, Kind::transport, "curl could not start a transfer");
    // An empty Content-Type would make curl drop the header yet still sign it.
    std::string contentType =
        request.contentType.empty() ? "binary/octet-stream" : request.contentType;
    curl_slist* rawHeaders = nullptr;
    for (const std::string& header :
         {"Content-Type: " + contentType,
          "x-amz-content-sha256: " + std::get<std::string>(payloadHash)})
        rawHeaders = curl_slist_append(rawHeaders, header.c_str());
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(rawHeaders);
    std::string signing = "aws:amz:" + m_configuration.region + ":s3";

    TransferState state;
    state.body = &body;
    state.request = &request;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);  // keys may hold "." and ".." segments
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(handle, CURLOPT_READDATA, &state);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keepResponse);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_AWS_SIGV4, signing.c_str());
    curl_easy_setopt(handle, CURLOPT_USERNAME, m_configuration.credentials.accessKeyId.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, m_configuration.credentials.secretAccessKey.c_str());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_configuration.caFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, m_configuration.caFile.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled transfer ends after a minute without progress; a slow one goes on.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "breathward");
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);

    CURLcode result = curl_easy_perform(handle);
    if (result == CURLE_ABORTED_BY_CALLBACK && state.bodyError) return state.bodyError;
    if (result == CURLE_ABORTED_BY_CALLBACK && request.cancelled && request.cancelled->load())
        return uploadError(request, Kind::cancelled, "the transfer was cancelled");
    if (result != CURLE_OK) {
        std::string reason = curl_easy_strerror(result);
        if (errorBuffer[0]) reason += std::string(" (") + errorBuffer + ")";
        auto error = uploadError(request, Kind::transport, reason);
        error.userInfo["CurlCode"] = std::to_string(static_cast<int>(result));
        return error;
    }

    long httpStatus = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &httpStatus);
    if (httpStatus >= 200 && httpStatus < 300) return std::nullopt;

    auto document = s3::parseErrorDocument(state.responseBody);
    std::string reason = "HTTP " + std::to_string(httpStatus);
    if (!document.code.empty()) reason += " " + document.code;
    if (!document.message.empty()) reason += ": " + document.message;
    TransferError error{Kind::server,
                        httpStatus,
                        document.code,
                        describeUpload(request) + ": " + reason,
                        {{"Bucket", request.bucket},
                         {"Key", request.key},
                         {"HTTPStatusCode", std::to_string(httpStatus)}}};
    if (!document.code.empty()) error.userInfo["Code"] = document.code;
    if (!document.message.empty()) error.userInfo["Message"] = document.message;
    if (!document.requestId.empty()) error.userInfo["RequestId"] = document.requestId;
    return error;
}

}  // namespace platform
