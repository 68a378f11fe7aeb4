#pragma once

#include <expected>
#include <string>
#include <utility>

namespace halvo {

// Every module boundary reports failure as a value; nothing throws across one.
struct Error {
    std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

// Result<void> reads better as Status at call sites that only succeed or fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace halvo
