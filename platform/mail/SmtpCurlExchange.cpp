/*
 * Runs one SMTP send on a curl easy handle and turns a failed run into a MailError. smtpUrl checks
 * the settings and builds the URL. runSmtpExchange builds the recipient list, sets up the handle
 * and passes every debug piece to an SmtpDialogue. That same dialogue lets the read callback hold
 * back the message until the login is accepted, filters what the logger sees, and tells failureOf
 * which command the server refused. The error text is masked with the dialogue's secrets before it
 * is returned.
 */
#include "platform/mail/SmtpCurlExchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/curl/EasyHandle.h"
#include "platform/foundation/Utf8.h"
#include "platform/mail/Address.h"
#include "platform/mail/SmtpDialogue.h"

namespace platform::mail {

namespace {

using Kind = MailError::Kind;

// Frees the recipient list through its owner; the list is created before the handle, so it is
// freed only after the handle is gone.
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Bytes above 0x7f pass here so that UTF-8 host names can be given; urlHost then checks the whole
// name for valid UTF-8.
bool isHostNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c >= 0x80;
}

// Dots pass as well, for an IPv6 address that ends in dotted IPv4 form.
bool isIpv6Byte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

// The host as it stands in a URL: IPv6 in brackets; nothing that could end the
// host early (a "/", "@", "?", "#", a blank or a control character).
std::optional<std::string> urlHost(std::string_view host) {
    // Brackets are stripped first, so "[::1]" and "::1" both come out as "[::1]". "[]" becomes
    // empty and is refused.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::nullopt;
    // Any colon sends the host down the IPv6 path, where only hex digits, colons and dots pass;
    // the result is always put back in brackets.
    if (host.find(':') != std::string_view::npos) {
        if (!std::all_of(host.begin(), host.end(), isIpv6Byte)) return std::nullopt;
        return "[" + std::string(host) + "]";
    }
    if (!std::all_of(host.begin(), host.end(), isHostNameByte) || !isValidUtf8(host))
        return std::nullopt;
    return std::string(host);
}

// Used only for error texts: with port 0, smtps reports 465 and anything else reports 25. smtpUrl
// leaves a zero port out of the URL.
std::uint32_t effectivePort(const SmtpExchangeSettings& settings) {
    if (settings.port != 0) return settings.port;
    return settings.connectionType == ConnectionType::tls ? 465 : 25;
}

// The reply line, safe to put into an error text.
std::string replyForError(const SmtpDialogue& dialogue) {
    // Empty unless the last reply was a refusal (4xx or 5xx), so callers can always append it.
    // Cutting the reply to 200 bytes and blanking control characters keeps a server's text from
    // adding lines to the error.
    if (dialogue.lastReplyCode() < 400) return {};
    std::string reply = dialogue.lastReply().substr(0, 200);
    for (char& c : reply)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return " (" + reply + ")";
}

// Shared with readMessage through CURLOPT_READDATA; offset counts the bytes already handed to
// curl.
struct Upload {
    std::string_view message;
    std::size_t offset = 0;
    const SmtpDialogue* dialogue = nullptr;
};

// The message goes out only after the server accepted the login: curl skips
// AUTH without a word when the server offers none, and the server would then
// take the message from anyone.
size_t readMessage(char* buffer, size_t size, size_t count, void* userData) {
    auto* upload = static_cast<Upload*>(userData);
    if (!upload->dialogue->hasLoggedIn()) return CURL_READFUNC_ABORT;
    // Copies no more than curl's buffer holds. For a 100-byte message and a 64-byte buffer, the
    // calls return 64, then 36, then 0, and the 0 ends the upload.
    std::size_t length = std::min(size * count, upload->message.size() - upload->offset);
    std::memcpy(buffer, upload->message.data() + upload->offset, length);
    upload->offset += length;
    return length;
}

// The order of the checks decides the kind. Option failures and the read callback's abort come
// first, then transport and TLS codes. Next come refusals placed by the last command, so a 5xx
// after MAIL becomes senderRefused and not protocol. Only the remaining codes are logged.
MailError failureOf(const curl::CurlError& failure, const SmtpDialogue& dialogue,
                    const SmtpExchangeSettings& settings, const Envelope& envelope) {
    const std::string where =
        settings.hostname + " port " + std::to_string(effectivePort(settings));
    const int code = failure.code;
    auto error = [&](Kind kind, std::string description) {
        return MailError{kind, dialogue.lastReplyCode(), code, std::move(description)};
    };
    // Logs only the kind of failure, with no data; only the parse, send and receive failures below
    // call it.
    auto log = [&](ConnectionLogType type) {
        if (settings.logger) settings.logger(settings.connectionID, type, std::nullopt);
    };
    const std::string reply = replyForError(dialogue);
    const bool isRefusal = dialogue.lastReplyCode() >= 400;

    // A failure that names an option means the handle could not take the settings, whatever the
    // code.
    if (failure.option)
        return error(Kind::invalidSettings,
                     "the SMTP settings cannot be used: " + failure.description);
    // readMessage returned CURL_READFUNC_ABORT: curl reached the upload without a 235 reply, so it
    // never logged in.
    if (failure.code == CURLE_ABORTED_BY_CALLBACK && !dialogue.hasLoggedIn())
        return error(Kind::authenticationUnavailable,
                     "the SMTP server " + where +
                         " offers no login (AUTH PLAIN), so the message was not sent");
    switch (failure.code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return error(Kind::invalidSettings,
                         "the SMTP server " + where + " cannot be used: " + failure.description);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return error(Kind::connection, "could not connect to the SMTP server " + where + ": " +
                                               failure.description);
        case CURLE_OPERATION_TIMEDOUT:
            return error(Kind::timedOut, "the SMTP server " + where +
                                             " did not answer in time: " + failure.description);
        case CURLE_USE_SSL_FAILED:
            return error(
                Kind::tlsUnavailable,
                "the SMTP server " + where +
                    " does not offer STARTTLS, so nothing was sent: " + failure.description);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
            return error(Kind::certificate, "the certificate of the SMTP server " + where +
                                                " could not be verified: " + failure.description);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
            return error(Kind::tls, "the TLS handshake with the SMTP server " + where +
                                        " failed: " + failure.description);
        case CURLE_LOGIN_DENIED:
            // curl reports a denied login even when it never sent AUTH, because the server offers
            // no mechanism it may use. Only a refusal after AUTH is a rejected login.
            if (dialogue.lastCommand() != "AUTH")
                return error(Kind::authenticationUnavailable,
                             "the SMTP server " + where +
                                 " offers no login with AUTH PLAIN, so the message was not sent");
            return error(Kind::login, "the SMTP server " + where + " refused the login" + reply);
        default:
            break;
    }
    // lastCommand stops changing at QUIT, so these checks place the refusal even when curl said
    // goodbye after it.
    if (isRefusal && dialogue.lastCommand() == "MAIL")
        return error(Kind::senderRefused,
                     "the SMTP server refused the sender " + envelope.sender + reply);
    if (isRefusal && dialogue.lastCommand() == "RCPT")
        return error(Kind::recipientRefused, "the SMTP server refused a recipient" + reply);
    if (isRefusal && (dialogue.lastCommand() == "DATA" || dialogue.hasSentMessageData()))
        return error(Kind::messageRefused, "the SMTP server refused the message" + reply);
    switch (failure.code) {
        case CURLE_WEIRD_SERVER_REPLY:
            log(ConnectionLogType::errorParse);
            return error(Kind::protocol,
                         "the SMTP server " + where +
                             " gave a reply that could not be understood: " + failure.description);
        case CURLE_SEND_ERROR:
            log(ConnectionLogType::errorSent);
            return error(Kind::connection, "the connection to the SMTP server " + where +
                                               " broke off while sending: " + failure.description);
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            log(ConnectionLogType::errorReceived);
            return error(Kind::connection,
                         "the connection to the SMTP server " + where +
                             " broke off while receiving: " + failure.description);
        default:
            return error(Kind::protocol, "sending through the SMTP server " + where +
                                             " failed: " + failure.description + reply);
    }
}

}  // namespace

Result<std::string, MailError> smtpUrl(const SmtpExchangeSettings& settings) {
    auto refuse = [](std::string description) {
        return MailError{Kind::invalidSettings, 0, 0, std::move(description)};
    };
    auto host = urlHost(settings.hostname);
    if (!host) {
        if (settings.hostname.empty()) return refuse("no SMTP server is set");
        return refuse("the SMTP server " + quotedForError(settings.hostname) +
                      " is not a host name or an IP address");
    }
    if (settings.port > 65535)
        return refuse("the SMTP port " + std::to_string(settings.port) +
                      " is not between 1 and 65535");
    // curl takes these options as C strings, where a NUL would silently cut the name or password
    // short.
    if (settings.username.find('\0') != std::string::npos)
        return refuse("the SMTP user name holds a NUL character");
    if (settings.password.find('\0') != std::string::npos)
        return refuse("the SMTP password holds a NUL character");
    std::string url = settings.connectionType == ConnectionType::tls ? "smtps://" : "smtp://";
    url += *host;
    if (settings.port != 0) url += ":" + std::to_string(settings.port);
    return url + "/";
}

Result<void, MailError> runSmtpExchange(const SmtpExchangeSettings& settings,
                                        const Envelope& envelope, const std::string& message) {
    // Checked again here because the function can be called without the operation's earlier check.
    auto url = smtpUrl(settings);
    if (!url) return url.error();

    // Declared before the handle: curl may still report while it is cleaned up.
    SmtpDialogue dialogue(settings.username, settings.password);
    Upload upload{message, 0, &dialogue};
    // The list only goes into its owner after the loop. On a failed append, the list built so far
    // is freed by hand, since curl_slist_append leaves it in place when it returns null.
    curl_slist* rawRecipients = nullptr;
    for (const auto& recipient : envelope.recipients) {
        curl_slist* appended = curl_slist_append(rawRecipients, recipient.c_str());
        if (!appended) {
            curl_slist_free_all(rawRecipients);
            return MailError{Kind::protocol, 0, CURLE_OUT_OF_MEMORY,
                             "curl could not hold the recipients"};
        }
        rawRecipients = appended;
    }
    std::unique_ptr<curl_slist, SlistDeleter> recipients(rawRecipients);

    // No error from here on needs the recipient list freed by hand: its owner frees it on every
    // return.
    auto created = curl::EasyHandle::create();
    if (!created)
        return MailError{Kind::protocol, 0, created.error().code, created.error().description};
    curl::EasyHandle& handle = *created;
    // Only smtp and smtps may be used, the peer and its host name are always verified, and only
    // AUTH PLAIN may be used. The password goes through setSecret. The time-out counts are passed
    // as they are, and curl reads these three options as seconds.
    handle.set(CURLOPT_URL, *url)
        .set(CURLOPT_PROTOCOLS_STR, "smtp,smtps")
        // Required for smtp:// (STARTTLS or fail, never on in clear) and
        // implied by smtps://.
        .set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL))
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_USERNAME, settings.username)
        .setSecret(CURLOPT_PASSWORD, settings.password)
        .set(CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN")
        .set(CURLOPT_MAIL_FROM, envelope.sender)
        .set(CURLOPT_MAIL_RCPT, recipients.get())
        .set(CURLOPT_UPLOAD, 1L)
        .set(CURLOPT_READFUNCTION, &readMessage)
        .set(CURLOPT_READDATA, static_cast<void*>(&upload))
        .set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.timeouts.connect.count()))
        .set(CURLOPT_SERVER_RESPONSE_TIMEOUT,
             static_cast<long>(settings.timeouts.serverResponse.count()))
        .set(CURLOPT_TIMEOUT, static_cast<long>(settings.timeouts.total.count()));
    // With onlyThisFile, the CA path is cleared so that only the given file is trusted; otherwise
    // the file is added to curl's defaults.
    if (!settings.certificateAuthorityFile.empty()) {
        handle.set(CURLOPT_CAINFO, settings.certificateAuthorityFile.string());
        if (settings.certificateTrust == CertificateTrust::onlyThisFile)
            handle.set(CURLOPT_CAPATH, nullptr);
    }
    // Every debug piece passes through the dialogue before anything is logged. This keeps the
    // login flag that readMessage checks, and the last command and reply that failureOf reads, up
    // to date while curl runs.
    handle.setDebugHandler([&](curl_infotype type, std::string_view data) {
        auto piece = dialogue.follow(type, data);
        if (piece && settings.logger)
            settings.logger(settings.connectionID, piece->type, std::string_view(piece->data));
        // curl says goodbye to a server that has stopped answering too, and
        // would wait as long again for its reply.
        if (dialogue.isQuitting() && dialogue.isAwaitingReply()) handle.dropConnection();
    });

    auto performed = handle.perform();
    // A successful perform means the server accepted the message data.
    if (performed) return {};
    // After a reply to the message data that never came, curl keeps the
    // connection and says goodbye at cleanup, out of the debug handler's sight.
    if (dialogue.isAwaitingReply()) handle.dropConnection();
    MailError error = failureOf(performed.error(), dialogue, settings, envelope);
    // curl's description or a quoted reply could hold the password or the login's Base64 form, so
    // they are masked before the error leaves.
    curl::maskSecrets(error.description, dialogue.secrets());
    return error;
}

}  // namespace platform::mail
