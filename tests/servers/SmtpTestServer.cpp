/*
 * Runs the node SMTP test server through NodeServerProcess with a freshly made certificate chain,
 * and gathers its stdout as JSON. start() writes two authorities and a server certificate signed
 * by the first into a temporary folder, launches smtp-test-server.js with the credentials in the
 * environment, and hands the stdout pipe to a reader thread. That thread parses each line. It
 * keeps the first line carrying a starttls key as the port map and appends every other line to the
 * event list, notifying changed_ under mutex_. start(), port(), eventsSince() and waitForEvent()
 * read that shared state under the same mutex, and stop() must end the process before joining the
 * reader.
 */
#include "tests/servers/SmtpTestServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace testsupport {

namespace {

// Limit on how long start() waits for the ports line or for the output to close.
constexpr auto kStartTimeout = std::chrono::seconds(30);

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertificatePointer = std::unique_ptr<X509, decltype(&X509_free)>;

// The context names the issuer as well as the subject, so "hash" and "keyid:always" are computed
// from the right certificates. The public key must already be set. Extensions are appended in the
// order given.
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return false;
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    return true;
}

// A certificate for `key` named `commonName`, signed by the issuer's key (its
// own when there is no issuer), with the extensions given.
CertificatePointer makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer,
                                   EVP_PKEY* issuerKey, long serial,
                                   const std::vector<std::pair<int, const char*>>& extensions) {
    CertificatePointer certificate(X509_new(), X509_free);
    if (!certificate) return certificate;
    // Version value 2 means X.509 v3. Validity runs from an hour ago to a day ahead.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // When issuer is null the certificate is self-signed: its issuer name is its own subject, it
    // acts as its own signer in the extension context, and its own key signs it.
    X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : certificate.get();
    // A failure to make any extension, or to sign, yields a null pointer, which callers check.
    for (auto [nid, value] : extensions) {
        if (!addExtension(certificate.get(), signer, nid, value))
            return CertificatePointer(nullptr, X509_free);
    }
    if (!X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256()))
        return CertificatePointer(nullptr, X509_free);
    return certificate;
}

// Writes the certificate when one is given, otherwise the key. fopen with "w" truncates any file
// left from an earlier start.
bool writePem(const std::filesystem::path& file, X509* certificate, EVP_PKEY* key) {
    std::unique_ptr<FILE, decltype(&fclose)> out(fopen(file.c_str(), "w"), fclose);
    if (!out) return false;
    if (certificate) return PEM_write_X509(out.get(), certificate) == 1;
    return PEM_write_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

// Extensions shared by both authorities: a CA limited to signing certificates and CRLs, with a
// subject key identifier that the server certificate's authority key identifier refers back to.
const std::vector<std::pair<int, const char*>> kAuthorityExtensions = {
    {NID_basic_constraints, "critical,CA:TRUE"},
    {NID_key_usage, "critical,keyCertSign,cRLSign"},
    {NID_subject_key_identifier, "hash"},
};

// ca.pem, other-ca.pem, and the server's certificate and key signed by ca.pem.
std::string writeCertificates(const std::filesystem::path& folder) {
    // Three separate keys, so other-ca.pem shares neither key nor signature with the server's
    // chain.
    KeyPointer authorityKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    KeyPointer otherKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    KeyPointer serverKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!authorityKey || !otherKey || !serverKey) return "no keys could be made";
    auto authority = makeCertificate(authorityKey.get(), "breathward test CA", nullptr, nullptr, 1,
                                     kAuthorityExtensions);
    auto other = makeCertificate(otherKey.get(), "breathward other test CA", nullptr, nullptr, 2,
                                 kAuthorityExtensions);
    if (!authority || !other) return "the authorities could not be made";
    auto server =
        makeCertificate(serverKey.get(), "localhost", authority.get(), authorityKey.get(), 3,
                        {{NID_basic_constraints, "critical,CA:FALSE"},
                         {NID_key_usage, "critical,digitalSignature"},
                         {NID_ext_key_usage, "serverAuth"},
                         {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                         {NID_authority_key_identifier, "keyid:always"}});
    if (!server) return "the server's certificate could not be made";
    if (!writePem(folder / "ca.pem", authority.get(), nullptr) ||
        !writePem(folder / "other-ca.pem", other.get(), nullptr) ||
        !writePem(folder / "server-cert.pem", server.get(), nullptr) ||
        !writePem(folder / "server-key.pem", nullptr, serverKey.get()))
        return "the certificates could not be written";
    return {};
}

}  // namespace

// The names match the keys of the ports line that port() looks up. The final return is reached
// only for values outside the enum.
const char* SmtpTestServer::nameOf(Listener listener) {
    switch (listener) {
        case Listener::starttls:
            return "starttls";
        case Listener::tls:
            return "tls";
        case Listener::plain:
            return "plain";
        case Listener::noauth:
            return "noauth";
        case Listener::loginonly:
            return "loginonly";
    }
    return "";
}

SmtpTestServer::SmtpTestServer(Options options) : options_(std::move(options)) {}

// The process ends and the reader is joined before the folder with the certificates is removed.
SmtpTestServer::~SmtpTestServer() {
    stop();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

std::string SmtpTestServer::start() {
    std::string serversDir = BW_TEST_SERVERS_DIR;
    if (!std::filesystem::exists(serversDir + "/node_modules/smtp-server") ||
        !std::filesystem::exists(serversDir + "/node_modules/mailparser"))
        return "the test server's packages are missing: run npm install in " + serversDir;
    if (folder_.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bw-smtp-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return std::string("mkdtemp failed: ") + std::strerror(errno);
        folder_ = pattern;
    }
    // The certificates are remade on every start, in the folder that was reused.
    if (auto problem = writeCertificates(folder_); !problem.empty()) return problem;

    // The leaf and its key go to the server as arguments. User and password go in the environment
    // after inherited BW_SMTP_ variables are removed.
    if (auto problem = process_.start(
            serversDir + "/smtp-test-server.js",
            {"--tls-cert", (folder_ / "server-cert.pem").string(), "--tls-key",
             (folder_ / "server-key.pem").string()},
            "BW_SMTP_", {"BW_SMTP_USER=" + options_.user, "BW_SMTP_PASSWORD=" + options_.password});
        !problem.empty())
        return problem;
    // From here the reader thread owns the stdout descriptor and closes it when the pipe ends.
    reader_ = std::thread([this, fd = process_.takeOutput()] { readOutput(fd); });

    std::unique_lock lock(mutex_);
    // Wakes as soon as the ports line arrives or the output closes, because the server has gone;
    // otherwise it wakes after 30 s.
    changed_.wait_for(lock, kStartTimeout, [&] { return ports_ || isOutputClosed_; });
    if (!ports_) {
        // The lock is released first because stop() joins the reader, which needs mutex_ to
        // finish; keeping the lock would deadlock.
        lock.unlock();
        stop();
        return "the test server did not report its ports";
    }
    return {};
}

void SmtpTestServer::readOutput(int fd) {
    std::string pending;
    char buffer[65536];
    // Reads until end of file or error; EINTR is retried.
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(count));
        std::size_t end;
        // Bytes after the last newline stay in pending until the rest arrives. For example,
        // reading {"a":1}\n{"b yields one line and keeps {"b.
        while ((end = pending.find('\n')) != std::string::npos) {
            // Exceptions are off, so text that is not JSON comes back discarded and is skipped.
            auto line = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
            pending.erase(0, end + 1);
            if (line.is_discarded()) continue;
            std::lock_guard lock(mutex_);
            // Only the first line with a starttls key becomes ports_; later lines with that key
            // are kept as events.
            if (!ports_ && line.contains("starttls"))
                ports_ = std::move(line);
            else
                events_.push_back(std::move(line));
            changed_.notify_all();
        }
    }
    close(fd);
    std::lock_guard lock(mutex_);
    // Setting this wakes start() and waitForEvent(), so they stop waiting on a server whose output
    // has ended.
    isOutputClosed_ = true;
    changed_.notify_all();
}

void SmtpTestServer::stop() {
    // The process must end first, because the reader only returns once the child's stdout closes.
    process_.stop();
    if (reader_.joinable()) reader_.join();
}

int SmtpTestServer::port(Listener listener) const {
    std::lock_guard lock(mutex_);
    if (!ports_) return 0;
    // Returns 0 before the ports arrive, or when the line lacks that listener's key.
    return ports_->value(nameOf(listener), 0);
}

std::size_t SmtpTestServer::eventCount() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

std::vector<SmtpTestServer::Event> SmtpTestServer::eventsSince(std::size_t first) const {
    std::lock_guard lock(mutex_);
    // Typical use reads eventCount() before an action, then passes it here to get only what
    // followed.
    if (first >= events_.size()) return {};
    return {events_.begin() + static_cast<std::ptrdiff_t>(first), events_.end()};
}

std::optional<SmtpTestServer::Event> SmtpTestServer::waitForEvent(
    std::size_t first, const std::function<bool(const Event&)>& predicate,
    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    std::optional<Event> found;
    // Rescans from first on every wake, with mutex_ held, so the predicate must not call back into
    // this object.
    auto look = [&] {
        for (std::size_t i = first; i < events_.size(); ++i) {
            if (predicate(events_[i])) {
                found = events_[i];
                return true;
            }
        }
        // Also ends the wait once the output has closed, since no more events can come; found is
        // then set only if an existing event matched.
        return isOutputClosed_;
    };
    changed_.wait_for(lock, timeout, look);
    return found;
}

}  // namespace testsupport
