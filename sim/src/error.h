#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace sim {

using json = nlohmann::json;

enum class ErrorCode {
    BadRequest,
    Unauthorized,
    NotFound,
    MethodNotAllowed,
    Conflict,
    PreconditionFailed,
    PayloadTooLarge,
    UnsupportedMediaType,
    PreconditionRequired,
    Unavailable,
    Internal,
};

int httpStatus(ErrorCode code);

struct Reply;

// Why a request was refused. Handlers and the shared logic return it; it becomes an HTTP reply in one place
// (replyFor), so nothing inside the server reads a reply body back.
struct Error {
    ErrorCode code;
    std::string message;
    json details = json::object();  // further keys of the JSON error body
    std::vector<std::pair<std::string, std::string>> headers = {};
};

// What fail() returns; it converts to a Result of any type.
struct Failure {
    Error error;
};

inline Failure fail(ErrorCode code, std::string message, json details = json::object()) {
    return {Error{code, std::move(message), std::move(details)}};
}
inline Failure fail(Error error) { return {std::move(error)}; }

// How a refusal is shown: a JSON body {"error": message, ...details}, or the sign-in page for a person in a browser.
enum class ErrorForm { Json, SignInPage };
Reply replyFor(const Error& error, ErrorForm form = ErrorForm::Json);

// A value or the Error that stopped it: the part of std::expected this server uses. The fuzz target is built with
// Debian 12's clang 14, which cannot compile libstdc++ 12's <expected> (it needs __cpp_concepts >= 202002L); with a
// newer clang this becomes `template <typename T> using Result = std::expected<T, Error>`.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : value_(std::in_place_index<1>, std::move(failure.error)) {}

    bool has_value() const { return value_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& operator*() & { return std::get<0>(value_); }
    const T& operator*() const& { return std::get<0>(value_); }
    T&& operator*() && { return std::get<0>(std::move(value_)); }
    T* operator->() { return &std::get<0>(value_); }
    const T* operator->() const { return &std::get<0>(value_); }
    const Error& error() const& { return std::get<1>(value_); }
    Error&& error() && { return std::get<1>(std::move(value_)); }

private:
    std::variant<T, Error> value_;
};

}  // namespace sim
