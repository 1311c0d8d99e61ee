// platform/src/result.hpp
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace qov {

enum class ErrorKind : std::uint8_t { Io, NotFound, InvalidInput, Parse, Spawn, Unsupported, Other };

// A failure value; `detail` is a one-line text meant for people.
struct Failure {
    ErrorKind kind = ErrorKind::Other;
    std::string detail;
};

inline Failure fail(ErrorKind kind, std::string detail) { return Failure{kind, std::move(detail)}; }

// Value or error (a Failure unless a library has richer errors). Errors are
// values: nothing throws across a library.
template <class T, class Error = Failure>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void, Failure> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Failure& error() const { return failure_; }

private:
    Failure failure_;
    bool failed_ = false;
};

} // namespace qov
