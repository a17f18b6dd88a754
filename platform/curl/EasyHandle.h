#pragma once
// One curl transfer handle (curl_easy), owned. Every option goes through
// set(), which keeps curl's first refusal and skips the options after it;
// perform() then answers that refusal instead of transferring, so that a
// caller has one error path for its setup and its transfer. A new handle has
// NOSIGNAL=1 (without it curl flips SIGPIPE process-wide around each transfer,
// racing every other thread), an error buffer of its own, and sockets that it
// opens and closes itself (close-on-exec), so that it knows which are open;
// peer and host verification stay on, as curl has them by default.

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/curl/CurlError.h"

namespace platform::curl {

class BW_EXPORT EasyHandle {
public:
    // Starts curl first when nothing has (see startCurl()).
    static Result<EasyHandle, CurlError> create();
    ~EasyHandle();
    EasyHandle(EasyHandle&& other) noexcept;
    EasyHandle& operator=(EasyHandle&& other) noexcept;
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;

    // An option whose value is a long, a curl_off_t, a C string (curl copies
    // it) or a pointer (data, a callback, a list that must outlive perform()).
    // An int or a bool would reach curl's varargs with the wrong width, so
    // they do not compile: write 1L.
    template <typename T>
    EasyHandle& set(CURLoption option, T value) {
        static_assert(std::is_same_v<T, long> || std::is_same_v<T, curl_off_t> ||
                          std::is_pointer_v<T> || std::is_null_pointer_v<T>,
                      "curl options take a long, a curl_off_t or a pointer");
        if (!hasRefusal()) keep(option, curl_easy_setopt(handle_, option, value));
        return *this;
    }
    EasyHandle& set(CURLoption option, const std::string& value) {
        return set(option, value.c_str());
    }
    // A secret (password, key): set like any option, and masked in every
    // error text of this handle, should curl ever repeat it.
    EasyHandle& setSecret(CURLoption option, const std::string& value);

    // curl's debug output (DEBUGFUNCTION, with VERBOSE turned on): each piece
    // with its type, as curl hands it over, with a length and no terminating
    // NUL. Runs on the thread of perform(). What is private (an AUTH exchange)
    // is the handler's to drop; nothing here logs.
    using DebugHandler = std::function<void(curl_infotype type, std::string_view data)>;
    EasyHandle& setDebugHandler(DebugHandler handler);

    // The first option that curl refused, if any.
    Result<void, CurlError> options() const;
    // Runs the transfer, or answers the first refused option without running it.
    Result<void, CurlError> perform();

    // Cuts every connection of the handle that is still open, so that what
    // curl would still say on it (SMTP's QUIT, also at cleanup) fails at once
    // instead of waiting for a server that has stopped answering. Also from
    // inside one of the handle's callbacks.
    void dropConnection();

    // The last response's code (HTTP status, SMTP reply); 0 when none arrived.
    long responseCode() const;
    CURL* get() const { return handle_; }

private:
    struct State;
    EasyHandle(CURL* handle, std::unique_ptr<State> state);
    bool hasRefusal() const;
    void keep(CURLoption option, CURLcode code);

    CURL* handle_ = nullptr;
    // On the heap, so that curl's pointers into it (error buffer, debug
    // data) survive a move of the handle.
    std::unique_ptr<State> state_;
};

}  // namespace platform::curl
