/*
 * Uploads one object with a single signed HTTP PUT through libcurl. putObject first rejects a
 * region, bucket, key or content type that would spoil the URL, the headers or the signing scope.
 * It then builds the URL with objectUrl, opens the body and hashes all of it before any byte is
 * sent, because the hash goes into a header. Three curl callbacks share one TransferState:
 * readBody streams the body, keepResponse keeps the start of the reply, and reportProgress
 * forwards progress and aborts on cancellation. A status outside 2xx becomes a server error, with
 * its details read from the S3 error XML.
 */
#include "platform/net/S3CurlBackend.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/curl/EasyHandle.h"

namespace platform {

namespace s3 {

// For example, "photos/a b.jpg" becomes "photos/a%20b.jpg": the space, byte 0x20, gives hex[2] and
// hex[0]. A multi-byte UTF-8 character is encoded one byte at a time.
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
        // '/' stays literal so that the key's segments remain segments of the URL path.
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
    // Only a colon after the last ']' is a port separator. "[::1]:9000" gives "[::1]", "[::1]" is
    // returned whole, and "example.com:443" gives "example.com".
    auto colon = authority.rfind(':');
    auto bracket = authority.rfind(']');
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket))
        return authority;
    return authority.substr(0, colon);
}

// A bucket that can stand as a DNS label under AWS's wildcard certificate.
bool isHostCompatibleBucket(std::string_view bucket) {
    // Dots and capitals are refused as well: a dot would add a DNS label that a single-level
    // wildcard does not match.
    if (bucket.size() < 3 || bucket.size() > 63 || bucket.front() == '-' || bucket.back() == '-')
        return false;
    for (unsigned char c : bucket) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// Decodes the five named entities and numeric ones below 0x80; "&#60;" and "&#x3C;" both give '<'.
// Any other entity is copied as written.
std::string unescapeXml(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            result += text[i];
            continue;
        }
        auto end = text.find(';', i);
        // An '&' with no ';' after it ends decoding; the rest is copied unchanged.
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
            // strtoul stops at the first non-digit, so "&#x;" yields 0 and is kept as written.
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
        // i lands on the ';', and the loop's ++i moves past it.
        i = end;
    }
    return result;
}

// Only the first occurrence counts, and only an exact "<name>" tag; a tag with attributes, or no
// closing tag, gives an empty string.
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

Result<std::string> objectUrl(std::string_view endpoint, std::string_view bucket,
                              std::string_view key) {
    auto problem = [](std::string text) { return Error{0, std::move(text)}; };
    auto schemeEnd = endpoint.find("://");
    if (schemeEnd == std::string_view::npos)
        return problem("the endpoint has no scheme (https:// or http://)");
    std::string_view scheme = endpoint.substr(0, schemeEnd);
    if (scheme != "https" && scheme != "http")
        return problem("the endpoint's scheme \"" + std::string(scheme) +
                       "\" is neither https nor http");
    std::string_view rest = endpoint.substr(schemeEnd + 3);
    auto pathStart = rest.find('/');
    std::string_view authority = rest.substr(0, pathStart);
    std::string_view prefix =
        pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    // The check covers the path as well as the authority, so a "?" or "#" in the prefix is refused
    // too.
    if (authority.empty() || rest.find_first_of("@?#") != std::string_view::npos)
        // The endpoint is not quoted: what it carries before "@" may be a password.
        return problem(
            "the endpoint has no usable host (scheme://host[:port][/path], without "
            "user information, query or fragment)");

    std::string_view host = hostOf(authority);
    std::string base = std::string(scheme) + "://";
    // The bucket-as-host form is used only when there is no path prefix to keep. The port stays in
    // the authority.
    if (endsWith(host, ".amazonaws.com") && prefix.empty() && isHostCompatibleBucket(bucket))
        return base + std::string(bucket) + "." + std::string(authority) + "/" + encodeKey(key);
    // Path style puts the bucket in the path, so it is encoded like the key.
    return base + std::string(authority) + std::string(prefix) + "/" + encodeKey(bucket) + "/" +
           encodeKey(key);
}

ErrorDocument parseErrorDocument(std::string_view body) {
    return {elementText(body, "Code"), elementText(body, "Message"),
            elementText(body, "RequestId")};
}

}  // namespace s3

namespace {

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// The reply is read only for its error document, so anything past this size is dropped.
constexpr std::size_t kMaxErrorBody = 64 * 1024;

// Reaches each callback through its user-data pointer. bodyError is how a read failure gets out of
// curl, which itself only sees an abort.
struct TransferState {
    UploadBodyReader* body = nullptr;
    std::optional<TransferError> bodyError;
    std::string responseBody;
    const PutObjectRequest* request = nullptr;
};

std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* userData) {
    auto* state = static_cast<TransferState*>(userData);
    auto chunk = state->body->read(buffer, size * count);
    if (!chunk) {
        state->bodyError = chunk.error();
        // Aborting makes perform() fail with CURLE_ABORTED_BY_CALLBACK; putObject then returns the
        // stored error instead of curl's.
        return CURL_READFUNC_ABORT;
    }
    return *chunk;
}

std::size_t keepResponse(char* data, std::size_t size, std::size_t count, void* userData) {
    auto* state = static_cast<TransferState*>(userData);
    std::size_t length = size * count;
    // Even a truncated chunk is reported as fully taken: returning less would make curl fail the
    // transfer with a write error.
    if (state->responseBody.size() < kMaxErrorBody)
        state->responseBody.append(data,
                                   std::min(length, kMaxErrorBody - state->responseBody.size()));
    return length;
}

int reportProgress(void* userData, curl_off_t, curl_off_t, curl_off_t uploadTotal,
                   curl_off_t uploaded) {
    auto* state = static_cast<TransferState*>(userData);
    // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which putObject turns
    // into a cancelled error.
    if (state->request->isCancelled()) return 1;
    // Progress is passed on only once curl reports a positive total.
    if (state->request->progress && uploadTotal > 0)
        state->request->progress(static_cast<std::uint64_t>(uploaded),
                                 static_cast<std::uint64_t>(uploadTotal));
    return 0;
}

// Refuses bytes below 0x20 and DEL, which include CR and LF, so no value can split a header line.
bool hasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Hex SHA-256 of the whole body, which is left at its start again.
Result<std::string, TransferError> hashBody(const PutObjectRequest& request,
                                            UploadBodyReader& body) {
    // Reads in 256 KiB chunks and checks for cancellation before each one, so a large file can be
    // abandoned before any byte is sent.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr))
        return uploadError(request, TransferError::Kind::transport,
                           "the body's SHA-256 could not be computed");
    std::vector<char> buffer(256 * 1024);
    while (true) {
        if (request.isCancelled()) return cancelledError(request);
        auto chunk = body.read(buffer.data(), buffer.size());
        if (!chunk) return chunk.error();
        if (*chunk == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), *chunk);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // Each digest byte becomes two lowercase hex digits; SHA-256's 32 bytes give 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    // The rewind lets readBody send the body from byte 0.
    if (auto rewound = body.rewind(); !rewound) return rewound.error();
    return text;
}

}  // namespace

S3CurlBackend::S3CurlBackend(ObjectStorageConfiguration configuration)
    : configuration_(std::move(configuration)) {}

Result<void, TransferError> S3CurlBackend::putObject(const PutObjectRequest& request) {
    using Kind = TransferError::Kind;
    // The region goes into "aws:amz:REGION:s3", so a colon in it would shift the scope's fields.
    if (configuration_.region.empty() || hasControlCharacters(configuration_.region) ||
        configuration_.region.find(':') != std::string::npos)
        return uploadError(request, Kind::invalidRequest, "no usable region is configured");
    // A '/' would move the boundary between bucket and key in a path-style URL.
    if (request.bucket.empty() || request.bucket.find('/') != std::string::npos ||
        hasControlCharacters(request.bucket))
        return uploadError(request, Kind::invalidRequest, "the bucket name cannot be used");
    if (request.key.empty() || request.key.find('\0') != std::string::npos)
        return uploadError(request, Kind::invalidRequest,
                           "the object key is empty or holds a NUL character");
    if (hasControlCharacters(request.contentType))
        return uploadError(request, Kind::invalidRequest,
                           "the content type holds a control character");
    auto url = s3::objectUrl(configuration_.endpoint, request.bucket, request.key);
    // objectUrl's message never quotes the endpoint, so it can go into the description as it is.
    if (!url) return uploadError(request, Kind::invalidRequest, url.error().description);

    UploadBodyReader body(request);
    // Opening and hashing come before any curl handle exists, so a missing file fails without
    // touching the network.
    if (auto opened = body.open(); !opened) return opened;
    auto payloadHash = hashBody(request, body);
    if (!payloadHash) return payloadHash.error();

    auto curlError = [&](const curl::CurlError& failure) {
        // A refused option is this request's or configuration's fault; anything
        // else happened on the way to the server.
        auto error = uploadError(request, failure.option ? Kind::invalidRequest : Kind::transport,
                                 failure.description);
        error.userInfo["CurlCode"] = std::to_string(static_cast<int>(failure.code));
        return error;
    };
    auto created = curl::EasyHandle::create();
    if (!created) return curlError(created.error());
    curl::EasyHandle& handle = *created;

    // An empty Content-Type would make curl drop the header yet still sign it.
    std::string contentType =
        request.contentType.empty() ? "binary/octet-stream" : request.contentType;
    curl_slist* rawHeaders = nullptr;
    for (const std::string& header :
         {"Content-Type: " + contentType, "x-amz-content-sha256: " + *payloadHash})
        rawHeaders = curl_slist_append(rawHeaders, header.c_str());
    // The unique_ptr frees the list on every return path; a null list means an append failed.
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(rawHeaders);
    if (!headers)
        return uploadError(request, Kind::transport, "curl could not make the request's headers");

    TransferState state;
    state.body = &body;
    state.request = &request;
    // INFILESIZE_LARGE gives curl the length that open() or the constructor found, and
    // PROTOCOLS_STR limits the URL to the two schemes that objectUrl accepts.
    handle.set(CURLOPT_URL, *url)
        .set(CURLOPT_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_PATH_AS_IS, 1L)  // keys may hold "." and ".." segments
        .set(CURLOPT_UPLOAD, 1L)
        .set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()))
        .set(CURLOPT_READFUNCTION, &readBody)
        .set(CURLOPT_READDATA, &state)
        .set(CURLOPT_WRITEFUNCTION, &keepResponse)
        .set(CURLOPT_WRITEDATA, &state)
        .set(CURLOPT_NOPROGRESS, 0L)
        .set(CURLOPT_XFERINFOFUNCTION, &reportProgress)
        .set(CURLOPT_XFERINFODATA, &state)
        .set(CURLOPT_HTTPHEADER, headers.get())
        .set(CURLOPT_AWS_SIGV4, "aws:amz:" + configuration_.region + ":s3")
        .set(CURLOPT_USERNAME, configuration_.credentials.accessKeyId)
        .setSecret(CURLOPT_PASSWORD, configuration_.credentials.secretAccessKey)
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_CONNECTTIMEOUT, 30L)
        // A stalled transfer ends after a minute without progress; a slow one goes on.
        .set(CURLOPT_LOW_SPEED_LIMIT, 1L)
        .set(CURLOPT_LOW_SPEED_TIME, 60L)
        .set(CURLOPT_USERAGENT, "breathward");
    if (!configuration_.caFile.empty()) {
        // Only these authorities: curl would otherwise add the system's folder of them.
        handle.set(CURLOPT_CAINFO, configuration_.caFile.string());
        handle.set(CURLOPT_CAPATH, nullptr);
    }

    auto performed = handle.perform();
    if (!performed) {
        const auto& failure = performed.error();
        // An abort comes either from readBody, which sets bodyError, or from reportProgress on
        // cancellation. The read failure is checked first, so it wins when both happen.
        if (failure.code == CURLE_ABORTED_BY_CALLBACK && state.bodyError) return *state.bodyError;
        if (failure.code == CURLE_ABORTED_BY_CALLBACK && request.isCancelled())
            return cancelledError(request);
        return curlError(failure);
    }

    // perform() succeeds whatever the HTTP status, so success is decided here.
    long httpStatus = handle.responseCode();
    if (httpStatus >= 200 && httpStatus < 300) return {};

    // Empty or non-XML bodies leave every field empty, so the reason is just "HTTP 403". With a
    // code and message it reads "HTTP 403 SignatureDoesNotMatch: <message>".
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
