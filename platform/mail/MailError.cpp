/*
 * Maps each error kind to its enumerator's name. The strings are literals, so the returned pointer
 * stays valid for the program's whole life and needs no freeing.
 */
#include "platform/mail/MailError.h"

namespace platform::mail {

const char* nameOf(MailError::Kind kind) {
    using Kind = MailError::Kind;
    switch (kind) {
        case Kind::invalidSettings:
            return "invalidSettings";
        case Kind::invalidMessage:
            return "invalidMessage";
        case Kind::connection:
            return "connection";
        case Kind::timedOut:
            return "timedOut";
        case Kind::tlsUnavailable:
            return "tlsUnavailable";
        case Kind::tls:
            return "tls";
        case Kind::certificate:
            return "certificate";
        case Kind::authenticationUnavailable:
            return "authenticationUnavailable";
        case Kind::login:
            return "login";
        case Kind::senderRefused:
            return "senderRefused";
        case Kind::recipientRefused:
            return "recipientRefused";
        case Kind::messageRefused:
            return "messageRefused";
        case Kind::protocol:
            return "protocol";
        case Kind::alreadyStarted:
            return "alreadyStarted";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer; every
    // listed kind returns above.
    return "unknown";
}

}  // namespace platform::mail
