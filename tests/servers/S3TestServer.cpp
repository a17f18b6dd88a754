/*
 * Runs the node S3 server for a test through NodeServerProcess and talks to it with libcurl.
 * start() makes a temporary folder, can write a self-signed certificate into it, launches
 * s3-front.js with the keys passed in the environment, and learns the port from the server's first
 * stdout line. endpoint() and caFile() are built from that port and folder, and every request
 * below uses them. getObject() signs with SigV4 using the same keys the server was given, while
 * hold, release, refuse and waitUntilHeld go unsigned to the server's /__control/ paths. The
 * destructor stops the process before it deletes the folder.
 */
#include "tests/servers/S3TestServer.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "platform/net/S3CurlBackend.h"

namespace testsupport {

namespace {

// Limit for each poll while waiting for the port line. Each 30 s of silence ends the wait, so
// several slow chunks can take longer in total.
constexpr int kStartTimeoutMs = 30000;
// Value sent in the x-amz-content-sha256 header of getObject's GET, which has no body.
constexpr const char* kEmptyPayloadHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// libcurl write callback that appends each chunk to the std::string given as WRITEDATA. Returning
// the full byte count tells libcurl that everything was taken; any other value would abort the
// transfer.
std::size_t appendTo(char* data, std::size_t size, std::size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

// A self-signed certificate for 127.0.0.1 (its own authority) and its key.
std::string writeCertificate(const std::filesystem::path& certificateFile,
                             const std::filesystem::path& keyFile) {
    // A P-256 key; the same key signs the certificate below, which makes it self-signed.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!key || !certificate) return "no key or certificate could be made";
    // Version value 2 is X.509 v3, which extensions require. Validity runs from an hour ago to a
    // day ahead, so a certificate made now is already valid.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer name equals the subject, and the extension context below names the certificate as
    // its own issuer.
    X509_set_issuer_name(certificate.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    // The IP subject alternative name lets TLS clients verify 127.0.0.1. CA:TRUE lets the same
    // file serve as the trust anchor handed out through caFile().
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (!extension) return "a certificate extension could not be made";
        X509_add_ext(certificate.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    if (!X509_sign(certificate.get(), key.get(), EVP_sha256()))
        return "the certificate could not be signed";
    std::unique_ptr<FILE, decltype(&fclose)> certificateOut(fopen(certificateFile.c_str(), "w"),
                                                            fclose);
    std::unique_ptr<FILE, decltype(&fclose)> keyOut(fopen(keyFile.c_str(), "w"), fclose);
    // Both files are closed by their unique_ptrs on every return, and any failure to open or write
    // either one yields the same message.
    if (!certificateOut || !keyOut || !PEM_write_X509(certificateOut.get(), certificate.get()) ||
        !PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        return "the certificate could not be written";
    return {};
}

}  // namespace

std::string randomAccessKeyId() { return randomText(20, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"); }

std::string randomSecretAccessKey() {
    return randomText(40, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

S3TestServer::S3TestServer(Options options) : options_(std::move(options)) {}

// stop() runs first, so the server is gone before the folder, with its data and certificate, is
// removed.
S3TestServer::~S3TestServer() {
    stop();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

std::string S3TestServer::start() {
    // BW_TEST_SERVERS_DIR holds s3-front.js and its node_modules. Without s3rver installed there,
    // start fails at once with a hint.
    std::string serversDir = BW_TEST_SERVERS_DIR;
    if (!std::filesystem::exists(serversDir + "/node_modules/s3rver"))
        return "the test server's packages are missing: run npm install in " + serversDir;
    // mkdtemp rewrites the XXXXXX in place. A second start() reuses the folder made by the first.
    if (folder_.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bw-s3-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return std::string("mkdtemp failed: ") + std::strerror(errno);
        folder_ = pattern;
    }

    // Each bucket adds its own flag pair; for example, buckets {"a","b"} give --bucket a --bucket
    // b.
    std::vector<std::string> arguments = {"--dir", (folder_ / "data").string(), "--region",
                                          options_.region};
    for (const auto& bucket : options_.buckets) {
        arguments.push_back("--bucket");
        arguments.push_back(bucket);
    }
    if (options_.useTls) {
        auto keyFile = folder_ / "key.pem";
        // The certificate goes to caFile(). The server gets it as --tls-cert, and the requests
        // below use it as CAINFO.
        if (auto problem = writeCertificate(caFile(), keyFile); !problem.empty()) return problem;
        arguments.insert(arguments.end(),
                         {"--tls-cert", caFile().string(), "--tls-key", keyFile.string()});
    }
    // The keys travel in the environment under the BW_S3_ prefix. Inherited BW_S3_ variables are
    // dropped first, so only these reach the server.
    if (auto problem = process_.start(serversDir + "/s3-front.js", arguments, "BW_S3_",
                                      {"BW_S3_ACCESS_KEY_ID=" + options_.accessKeyId,
                                       "BW_S3_SECRET_ACCESS_KEY=" + options_.secretAccessKey});
        !problem.empty())
        return problem;
    // This method now owns the descriptor and closes it once the port line has been read.
    int output = process_.takeOutput();

    // The server prints its port once it listens; a bounded wait for that line.
    std::string line;
    pollfd entry{output, POLLIN, 0};
    // Reads in 64-byte chunks until a newline arrives, the server closes its stdout (read returns
    // 0), or a poll times out or fails.
    while (line.find('\n') == std::string::npos) {
        if (poll(&entry, 1, kStartTimeoutMs) <= 0) break;
        char buffer[64];
        ssize_t read = ::read(output, buffer, sizeof buffer);
        if (read <= 0) break;
        line.append(buffer, static_cast<std::size_t>(read));
    }
    close(output);
    // atoi takes the leading digits, so "45123\n" gives 45123. Empty or non-numeric text gives 0,
    // which counts as failure and stops the server.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        stop();
        return "the test server did not report its port (it wrote \"" + line + "\")";
    }
    return {};
}

void S3TestServer::stop() { process_.stop(); }

S3TestServer::Object S3TestServer::getObject(const std::string& bucket,
                                             const std::string& key) const {
    Object object;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    std::string url =
        endpoint() + "/" + platform::s3::encodeKey(bucket) + "/" + platform::s3::encodeKey(key);
    // libcurl's SigV4 provider string, so the request is signed for the same region the server was
    // started with. The user name and password below are the access key id and secret.
    std::string signing = "aws:amz:" + options_.region + ":s3";
    std::string hashHeader = std::string("x-amz-content-sha256: ") + kEmptyPayloadHash;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, hashHeader.c_str()), curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_AWS_SIGV4, signing.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, options_.accessKeyId.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, options_.secretAccessKey.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &object.body);
    // The 30 s timeout bounds a hung server. NOSIGNAL keeps libcurl from using signals to enforce
    // it.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    if (options_.useTls) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile().c_str());
    // On a transport failure, status stays 0, contentType stays empty and body holds whatever
    // arrived. HTTP errors such as 403 or 404 still fill status and body.
    if (curl_easy_perform(curl.get()) == CURLE_OK) {
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &object.status);
        char* contentType = nullptr;
        // The content-type string belongs to the curl handle, so it is copied before the handle is
        // cleaned up.
        curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &contentType);
        if (contentType) object.contentType = contentType;
    }
    return object;
}

std::optional<std::string> S3TestServer::control(const std::string& method,
                                                 const std::string& pathAndQuery) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    std::string body;
    // Control requests carry no signature and no payload-hash header, unlike getObject.
    std::string url = endpoint() + "/__control/" + pathAndQuery;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    if (options_.useTls) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile().c_str());
    long status = 0;
    // A transport failure or any status other than 200 becomes nullopt, so hold, release and
    // refuse learn only whether the order was taken.
    if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return std::nullopt;
    return body;
}

namespace {

std::string keyQuery(const std::string& pattern) {
    // Escapes the pattern for the query string. An empty pattern gives "?key=", and a failed
    // escape falls back to the same empty value.
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(nullptr, pattern.c_str(), static_cast<int>(pattern.size())), curl_free);
    return "?key=" + std::string(escaped ? escaped.get() : "");
}

}  // namespace

bool S3TestServer::hold(const std::string& keyPattern) {
    return control("POST", "hold" + keyQuery(keyPattern)).has_value();
}

bool S3TestServer::release() { return control("POST", "release").has_value(); }

bool S3TestServer::refuse(const std::string& keyPattern) {
    return control("POST", "refuse" + keyQuery(keyPattern)).has_value();
}

// The server keeps this request open until enough uploads are held or its own limit passes. The
// body is the count, so "2" gives 2; -1 means the control request failed.
int S3TestServer::waitUntilHeld(int count) {
    auto held = control("GET", "held?atLeast=" + std::to_string(count));
    return held ? std::atoi(held->c_str()) : -1;
}

}  // namespace testsupport
