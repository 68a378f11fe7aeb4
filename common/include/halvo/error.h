#pragma once

#include <expected>
#include <string>
#include <utility>

namespace halvo {

// What kind of failure it was, for callers that act on the kind; the message is for people.
enum class ErrorCode {
    Failed,        // nothing more specific to say
    NotFound,      // the thing asked for does not exist
    InvalidInput,  // an argument or a piece of data that cannot be used
    Unreachable,   // no reply: bad address, refused, reset or timed out
    Cancelled,     // a stop was requested while it ran
};

// Every module boundary reports failure as a value; nothing throws across one.
struct Error {
    ErrorCode code = ErrorCode::Failed;
    std::string message;

    bool is(ErrorCode wanted) const { return code == wanted; }
};

template <typename T>
using Result = std::expected<T, Error>;

// Result<void> reads better as Status at call sites that only succeed or fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{ErrorCode::Failed, std::move(message)});
}
inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
    return std::unexpected(Error{code, std::move(message)});
}

// Hands a failed result's error on unchanged: `if (!reply) return propagate(reply);`.
template <typename T>
std::unexpected<Error> propagate(const std::expected<T, Error>& failed) {
    return std::unexpected(failed.error());
}
template <typename T>
std::unexpected<Error> propagate(std::expected<T, Error>&& failed) {
    return std::unexpected(std::move(failed).error());
}

}  // namespace halvo
