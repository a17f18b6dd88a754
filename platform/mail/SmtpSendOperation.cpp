/*
 * Sends one prepared message. start makes its checks on the calling thread, takes a snapshot of
 * the session's settings and hands the exchange to the session's worker pool. Every path, early or
 * not, ends in finish, which calls the completion on the main queue. The operation keeps itself
 * alive through a shared pointer that is captured until then.
 */
#include "platform/mail/SmtpSendOperation.h"

#include "platform/core/DispatchQueue.h"
#include "platform/curl/WorkerPool.h"
#include "platform/mail/Envelope.h"
#include "platform/mail/MimeText.h"
#include "platform/mail/SmtpCurlExchange.h"
#include "platform/mail/SmtpSession.h"

namespace platform::mail {

namespace {

// An atomic counter, so operations created on any thread get distinct IDs, starting at 1.
std::uint64_t nextConnectionID() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace

SmtpSendOperation::SmtpSendOperation(std::shared_ptr<SmtpSession> session,
                                     Result<std::string, MailError> data)
    : session_(std::move(session)), data_(std::move(data)), connectionID_(nextConnectionID()) {}

void SmtpSendOperation::start(Completion completion) {
    // The completion and the logger, and what they hold, are let go of on the
    // main thread only.
    auto finish = [](std::shared_ptr<SmtpSendOperation> operation, Completion completion,
                     std::optional<MailError> error, ConnectionLogger logger = {}) {
        // The completion, then the logger, then the operation are released inside the main-queue
        // task, after the completion has run.
        DispatchQueue::main().async([operation = std::move(operation),
                                     completion = std::move(completion), error = std::move(error),
                                     logger = std::move(logger)]() mutable {
            if (completion) completion(error);
            completion = nullptr;
            logger = nullptr;
            operation.reset();
        });
    };
    // Needs the operation to be owned by a shared pointer, which the private constructor leaves to
    // SmtpSession.
    auto self = shared_from_this();
    // exchange returns the earlier value, so only the first call goes on. A later call ends only
    // its own completion.
    if (isStarted_.exchange(true))
        return finish(self, std::move(completion),
                      MailError{MailError::Kind::alreadyStarted, 0, 0,
                                "the send operation has already been started"});
    // The message itself could not be built; nothing is sent.
    if (!data_) return finish(self, std::move(completion), data_.error());
    const SmtpSession& session = *session_;
    if (session.curlStartFailure_)
        return finish(self, std::move(completion),
                      MailError{MailError::Kind::protocol, 0, session.curlStartFailure_->code,
                                session.curlStartFailure_->description});

    // Messages from elsewhere may have bare LF line ends; curl dot-stuffs only
    // after CRLF, so a line "..x" would lose a dot.
    std::string message = mime::withCrlfLineEnds(*data_);
    // Works on the converted text, so the envelope and the bytes sent agree.
    auto envelope = envelopeOfMessage(message);
    if (!envelope) return finish(self, std::move(completion), envelope.error());

    // A snapshot, so that the worker never reads what the main thread may change.
    SmtpExchangeSettings settings{session.hostname_,         session.port_,
                                  session.connectionType_,   session.username_,
                                  session.password_,         session.certificateAuthorityFile_,
                                  session.certificateTrust_, session.timeouts_,
                                  session.connectionLogger_, connectionID_};
    // Bad settings fail here before a worker is used; runSmtpExchange checks them again.
    if (auto url = smtpUrl(settings); !url) return finish(self, std::move(completion), url.error());

    // The cancellation flag is not read. The logger is moved out of the snapshot into finish, so
    // the worker's copy is not released off the main thread.
    session_->pool_->submit([self, finish, settings = std::move(settings),
                             envelope = std::move(*envelope), message = std::move(message),
                             completion = std::move(completion)](const std::atomic<bool>&) mutable {
        auto sent = runSmtpExchange(settings, envelope, message);
        std::optional<MailError> error;
        if (!sent) error = sent.error();
        finish(std::move(self), std::move(completion), std::move(error),
               std::move(settings.logger));
    });
}

}  // namespace platform::mail
