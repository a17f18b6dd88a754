/*
 * Owns one curl easy handle together with a heap State that curl points into: the error buffer,
 * the debug handler, the secrets, the first refused option and the sockets the handle has open.
 * create() starts curl, makes the handle and installs its fixed options through set(), whose
 * refusals keep() records. perform() and options() then answer that first refusal. The socket
 * callbacks keep openSockets current so that dropConnection() can shut those sockets down, and
 * perform() masks the stored secrets in any failure text.
 */
#include "platform/curl/EasyHandle.h"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "platform/curl/CurlGlobal.h"

namespace platform::curl {

struct EasyHandle::State {
    char errorBuffer[CURL_ERROR_SIZE] = {};
    DebugHandler debug;
    std::vector<std::string> secrets;
    std::optional<CurlError> refusal;
    // Filled by openSocket and emptied by closeSocket, so it lists the descriptors curl has opened
    // and not yet closed.
    std::vector<curl_socket_t> openSockets;
};

namespace {

// curl's debug callback; the handler pointer is the DEBUGDATA set by setDebugHandler, the
// DebugHandler in State. An empty handler drops the data, and curl expects 0 back.
int forwardDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* handler) {
    const auto& debug = *static_cast<const EasyHandle::DebugHandler*>(handler);
    if (debug) debug(type, std::string_view(data, size));
    return 0;
}

using Sockets = std::vector<curl_socket_t>;

// Adds SOCK_CLOEXEC so that a program started by exec does not inherit the connection, and records
// each socket that opens.
curl_socket_t openSocket(void* sockets, curlsocktype, curl_sockaddr* address) {
    curl_socket_t socket =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket != CURL_SOCKET_BAD) static_cast<Sockets*>(sockets)->push_back(socket);
    return socket;
}

int closeSocket(void* sockets, curl_socket_t socket) {
    std::erase(*static_cast<Sockets*>(sockets), socket);
    return ::close(socket);
}

}  // namespace

Result<EasyHandle, CurlError> EasyHandle::create() {
    if (auto started = startCurl(); !started)
        return CurlError{static_cast<CURLcode>(started.error().code), std::nullopt,
                         started.error().description};
    CURL* raw = curl_easy_init();
    if (!raw)
        return CurlError{CURLE_FAILED_INIT, std::nullopt, "curl could not make a transfer handle"};
    EasyHandle handle(raw, std::make_unique<State>());
    void* sockets = &handle.state_->openSockets;
    // If curl refuses any of these, the rest are skipped and options() below returns that refusal,
    // so create() fails with it.
    handle.set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_ERRORBUFFER, handle.state_->errorBuffer)
        .set(CURLOPT_OPENSOCKETFUNCTION, &openSocket)
        .set(CURLOPT_OPENSOCKETDATA, sockets)
        .set(CURLOPT_CLOSESOCKETFUNCTION, &closeSocket)
        .set(CURLOPT_CLOSESOCKETDATA, sockets);
    if (auto ready = handle.options(); !ready) return ready.error();
    return handle;
}

EasyHandle::EasyHandle(CURL* handle, std::unique_ptr<State> state)
    : handle_(handle), state_(std::move(state)) {}

EasyHandle::~EasyHandle() {
    if (handle_) curl_easy_cleanup(handle_);
}

EasyHandle::EasyHandle(EasyHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), state_(std::move(other.state_)) {}

// The old handle is cleaned up while its State still exists, because curl's close-socket callback
// and error buffer point into that State.
EasyHandle& EasyHandle::operator=(EasyHandle&& other) noexcept {
    if (this != &other) {
        if (handle_) curl_easy_cleanup(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        state_ = std::move(other.state_);
    }
    return *this;
}

bool EasyHandle::hasRefusal() const { return state_->refusal.has_value(); }

void EasyHandle::keep(CURLoption option, CURLcode code) {
    // Only the first refusal is kept; set() already skips options once one is held.
    if (code == CURLE_OK || state_->refusal) return;
    state_->refusal = CurlError{code, option, describeRefusedOption(option, code)};
}

EasyHandle& EasyHandle::setSecret(CURLoption option, const std::string& value) {
    state_->secrets.push_back(value);
    return set(option, value.c_str());
}

EasyHandle& EasyHandle::setDebugHandler(DebugHandler handler) {
    state_->debug = std::move(handler);
    return set(CURLOPT_DEBUGFUNCTION, &forwardDebug)
        .set(CURLOPT_DEBUGDATA, static_cast<void*>(&state_->debug))
        .set(CURLOPT_VERBOSE, 1L);
}

Result<void, CurlError> EasyHandle::options() const {
    if (state_->refusal) return *state_->refusal;
    return {};
}

Result<void, CurlError> EasyHandle::perform() {
    if (state_->refusal) return *state_->refusal;
    // Cleared first so that text left by an earlier transfer is not reported for this one; curl
    // need not write into the buffer on every failure.
    state_->errorBuffer[0] = '\0';
    CURLcode code = curl_easy_perform(handle_);
    if (code == CURLE_OK) return {};
    CurlError error{code, std::nullopt, describeFailure(code, state_->errorBuffer)};
    maskSecrets(error.description, state_->secrets);
    return error;
}

void EasyHandle::dropConnection() {
    // The descriptors stay open for curl to close; it only finds them cut off.
    for (curl_socket_t socket : state_->openSockets) ::shutdown(socket, SHUT_RDWR);
}

long EasyHandle::responseCode() const {
    long code = 0;
    // When curl cannot give the code, 0 is returned, the same as for no response.
    if (curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
    return code;
}

}  // namespace platform::curl
