#pragma once
// An SMTP account to send mails through: server, login, how the connection is
// secured, trust, time-outs and the connection logger. Make one, set it up on
// the main thread, then make send operations from it (see SmtpSendOperation);
// each operation keeps its session alive until its completion has run, and
// the operations of one session run one after the other on the session's own
// worker thread. An operation takes the session's settings as they are when
// it starts.
//
// The connection is always secured: TLS from the start, or STARTTLS, which
// fails rather than go on in clear when the server does not offer it. The
// server's certificate and host name are always verified. The login is always
// AUTH PLAIN; a server that offers no AUTH PLAIN gets no message.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/mail/MailError.h"

namespace platform::curl {
class WorkerPool;
}

namespace platform::mail {

class SmtpSendOperation;

enum class AuthType {
    saslPlain = 2,
};

enum class ConnectionType {
    startTLS = 2,  // smtp://, then STARTTLS before anything else is sent
    tls = 4,       // smtps://: TLS from the start
};

enum class ConnectionLogType {
    received = 0,       // a reply line from the server
    sent = 1,           // a command, or the size of the message data sent
    sentPrivate = 2,    // holds the login: never to be logged
    errorParse = 3,     // the server's reply could not be understood; no data
    errorReceived = 4,  // receiving failed; no data
    errorSent = 5,      // sending failed; no data
};

// Called on the session's worker thread, once for every piece of the exchange,
// with the operation's connection identifier. Data is absent for the error
// types. TLS records are never handed over, and anything that holds the
// password or the login's Base64 form comes only as sentPrivate.
using ConnectionLogger = std::function<void(std::uint64_t connectionID, ConnectionLogType type,
                                            std::optional<std::string_view> data)>;

// What the CA file does to the trust in the system's authorities.
enum class CertificateTrust {
    addedToSystem,  // the file's authorities and the system's
    onlyThisFile,   // the file's authorities alone (tests)
};

struct SmtpTimeouts {
    std::chrono::seconds connect{30};         // TCP and the TLS handshake
    std::chrono::seconds serverResponse{60};  // each reply of the server
    std::chrono::seconds total{300};          // the whole exchange
};

class BW_EXPORT SmtpSession : public std::enable_shared_from_this<SmtpSession> {
public:
    static std::shared_ptr<SmtpSession> create();
    ~SmtpSession();
    SmtpSession(const SmtpSession&) = delete;
    SmtpSession& operator=(const SmtpSession&) = delete;

    // A DNS name, an IPv4 address or an IPv6 address (with or without brackets).
    void setHostname(std::string hostname) { hostname_ = std::move(hostname); }
    const std::string& hostname() const { return hostname_; }
    void setUsername(std::string username) { username_ = std::move(username); }
    const std::string& username() const { return username_; }
    void setPassword(std::string password) { password_ = std::move(password); }
    // 0: the connection type's standard port (25 for STARTTLS, 465 for TLS).
    void setPort(std::uint32_t port) { port_ = port; }
    std::uint32_t port() const { return port_; }
    void setAuthType(AuthType authType) { authType_ = authType; }
    AuthType authType() const { return authType_; }
    void setConnectionType(ConnectionType connectionType) { connectionType_ = connectionType; }
    ConnectionType connectionType() const { return connectionType_; }
    void setConnectionLogger(ConnectionLogger logger) { connectionLogger_ = std::move(logger); }

    // PEM file of authorities to trust for the server's certificate; an empty
    // path: the system's authorities alone.
    void setCertificateAuthorityFile(std::filesystem::path file,
                                     CertificateTrust trust = CertificateTrust::addedToSystem);
    void setTimeouts(SmtpTimeouts timeouts) { timeouts_ = timeouts; }
    const SmtpTimeouts& timeouts() const { return timeouts_; }

    // An operation that sends the data: the envelope comes from its From, To
    // and Cc. A refused message (MessageBuilder::data()'s error) makes an
    // operation that ends with that error.
    std::shared_ptr<SmtpSendOperation> sendOperationWithData(Result<std::string, MailError> data);

private:
    friend class SmtpSendOperation;
    SmtpSession();

    std::string hostname_;
    std::string username_;
    std::string password_;
    std::uint32_t port_ = 0;
    AuthType authType_ = AuthType::saslPlain;
    ConnectionType connectionType_ = ConnectionType::startTLS;
    ConnectionLogger connectionLogger_;
    std::filesystem::path certificateAuthorityFile_;
    CertificateTrust certificateTrust_ = CertificateTrust::addedToSystem;
    SmtpTimeouts timeouts_;
    std::optional<Error> curlStartFailure_;
    std::unique_ptr<curl::WorkerPool> pool_;
};

}  // namespace platform::mail
