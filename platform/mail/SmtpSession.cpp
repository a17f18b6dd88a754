#include "platform/mail/SmtpSession.h"

#include "platform/curl/CurlGlobal.h"
#include "platform/curl/WorkerPool.h"
#include "platform/mail/SmtpSendOperation.h"

namespace platform::mail {

std::shared_ptr<SmtpSession> SmtpSession::create() {
    return std::shared_ptr<SmtpSession>(new SmtpSession());
}

SmtpSession::SmtpSession() : pool_(std::make_unique<curl::WorkerPool>(1)) {
    // On the thread that makes the session, before its worker thread exists.
    if (auto started = curl::startCurl(); !started) curlStartFailure_ = started.error();
}

// Its operations hold the session, so none is running or waiting here; the
// pool's thread, if any, has ended its last job.
SmtpSession::~SmtpSession() = default;

void SmtpSession::setCertificateAuthorityFile(std::filesystem::path file, CertificateTrust trust) {
    certificateAuthorityFile_ = std::move(file);
    certificateTrust_ = trust;
}

std::shared_ptr<SmtpSendOperation> SmtpSession::sendOperationWithData(
    Result<std::string, MailError> data) {
    return std::shared_ptr<SmtpSendOperation>(
        new SmtpSendOperation(shared_from_this(), std::move(data)));
}

}  // namespace platform::mail
