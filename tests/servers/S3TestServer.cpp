#include "tests/servers/S3TestServer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "platform/net/S3CurlBackend.h"

extern char** environ;

namespace testsupport {

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 5000;
constexpr const char* kEmptyPayloadHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Waits for the child to exit, at most timeoutMs; true when it was reaped.
bool waitForExit(pid_t pid, int timeoutMs) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        poll(&entry, 1, timeoutMs);
        close(pidfd);
    }
    int status = 0;
    return waitpid(pid, &status, pidfd >= 0 ? WNOHANG : 0) == pid;
}

std::size_t appendTo(char* data, std::size_t size, std::size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

// A self-signed certificate for 127.0.0.1 (its own authority) and its key.
std::string writeCertificate(const std::filesystem::path& certificateFile,
                             const std::filesystem::path& keyFile) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!key || !certificate) return "no key or certificate could be made";
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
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
    if (!certificateOut || !keyOut || !PEM_write_X509(certificateOut.get(), certificate.get()) ||
        !PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        return "the certificate could not be written";
    return {};
}

}  // namespace

std::string randomText(std::size_t length, std::string_view alphabet) {
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(device)];
    return text;
}

std::string randomAccessKeyId() { return randomText(20, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"); }

std::string randomSecretAccessKey() {
    return randomText(40, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

S3TestServer::S3TestServer(Options options) : m_options(std::move(options)) {}

S3TestServer::~S3TestServer() {
    stop();
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
}

std::string S3TestServer::start() {
    std::string serversDir = BW_TEST_SERVERS_DIR;
    if (!std::filesystem::exists(serversDir + "/node_modules/s3rver"))
        return "the test server's packages are missing: run npm install in " + serversDir;
    if (m_folder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bw-s3-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return std::string("mkdtemp failed: ") + std::strerror(errno);
        m_folder = pattern;
    }

    std::vector<std::string> arguments = {"node",     serversDir + "/s3-front.js",
                                          "--dir",    (m_folder / "data").string(),
                                          "--region", m_options.region};
    for (const auto& bucket : m_options.buckets) {
        arguments.push_back("--bucket");
        arguments.push_back(bucket);
    }
    if (m_options.useTls) {
        auto keyFile = m_folder / "key.pem";
        if (auto problem = writeCertificate(caFile(), keyFile); !problem.empty()) return problem;
        arguments.insert(arguments.end(),
                         {"--tls-cert", caFile().string(), "--tls-key", keyFile.string()});
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "BW_S3_", 6) != 0) environment.emplace_back(*entry);
    }
    environment.push_back("BW_S3_ACCESS_KEY_ID=" + m_options.accessKeyId);
    environment.push_back("BW_S3_SECRET_ACCESS_KEY=" + m_options.secretAccessKey);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        return std::string("pipe failed: ") + std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    int spawned = posix_spawnp(&m_pid, "node", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    if (spawned != 0) {
        close(input[1]);
        close(output[0]);
        m_pid = -1;
        return std::string("node could not be started: ") + std::strerror(spawned);
    }
    m_stdin = input[1];

    // The server prints its port once it listens; a bounded wait for that line.
    std::string line;
    pollfd entry{output[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
        if (poll(&entry, 1, kStartTimeoutMs) <= 0) break;
        char buffer[64];
        ssize_t read = ::read(output[0], buffer, sizeof buffer);
        if (read <= 0) break;
        line.append(buffer, static_cast<std::size_t>(read));
    }
    close(output[0]);
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) {
        stop();
        return "the test server did not report its port (it wrote \"" + line + "\")";
    }
    return {};
}

void S3TestServer::stop() {
    if (m_stdin >= 0) {
        close(m_stdin);
        m_stdin = -1;
    }
    if (m_pid <= 0) return;
    if (!waitForExit(m_pid, kStopTimeoutMs)) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
}

S3TestServer::Object S3TestServer::getObject(const std::string& bucket,
                                             const std::string& key) const {
    Object object;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    std::string url =
        endpoint() + "/" + platform::s3::encodeKey(bucket) + "/" + platform::s3::encodeKey(key);
    std::string signing = "aws:amz:" + m_options.region + ":s3";
    std::string hashHeader = std::string("x-amz-content-sha256: ") + kEmptyPayloadHash;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, hashHeader.c_str()), curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_AWS_SIGV4, signing.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, m_options.accessKeyId.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, m_options.secretAccessKey.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &object.body);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    if (m_options.useTls) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile().c_str());
    if (curl_easy_perform(curl.get()) == CURLE_OK) {
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &object.status);
        char* contentType = nullptr;
        curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &contentType);
        if (contentType) object.contentType = contentType;
    }
    return object;
}

}  // namespace testsupport
