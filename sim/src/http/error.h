#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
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

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorCode code, std::string message, json details = json::object()) {
    return std::unexpected(Error{code, std::move(message), std::move(details)});
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// How a refusal is shown: a JSON body {"error": message, ...details}, or the sign-in page for a person in a browser.
enum class ErrorForm { Json, SignInPage };
Reply replyFor(const Error& error, ErrorForm form = ErrorForm::Json);

}  // namespace sim
