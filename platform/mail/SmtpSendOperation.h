#pragma once
// One mail on its way through an SMTP session. start() returns at once; the
// connection, login and send run on the session's worker thread (where the
// connection logger is called), and the completion runs exactly once, on the
// main queue, after the last logger call: no error when the server took the
// message, otherwise what failed. The operation keeps its session, and the
// completion keeps what it holds, until the completion has run.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/mail/MailError.h"

namespace platform::mail {

class SmtpSession;

class BW_EXPORT SmtpSendOperation : public std::enable_shared_from_this<SmtpSendOperation> {
public:
    using Completion = std::function<void(const std::optional<MailError>& error)>;

    // The identifier that the connection logger receives with this operation's pieces.
    std::uint64_t connectionID() const { return connectionID_; }

    // A second start() does nothing but end its own completion with alreadyStarted.
    void start(Completion completion);

private:
    friend class SmtpSession;
    SmtpSendOperation(std::shared_ptr<SmtpSession> session, Result<std::string, MailError> data);

    std::shared_ptr<SmtpSession> session_;
    Result<std::string, MailError> data_;
    const std::uint64_t connectionID_;
    std::atomic<bool> isStarted_{false};
};

}  // namespace platform::mail
