#pragma once
// The platform layer's one error style. An operation that can fail answers a
// Result: its value, or an error that says what failed in a sentence
// (`description`). Each facility has its error type (FileError, StoreError,
// TransferError, or the plain Error below); none throws across the layer's
// interface.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

// An error with nothing more to say than a code of its facility's own (0 when
// it has none) and a sentence.
struct Error {
    int code = 0;
    std::string description;
};

template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const E& error() const { return *error_; }

private:
    std::optional<E> error_;
};

}  // namespace platform
