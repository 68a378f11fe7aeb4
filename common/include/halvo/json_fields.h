#pragma once

#include <concepts>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "halvo/error.h"

namespace halvo {

// Readers for one field of a JSON object. A missing key and a null read alike, as
// the fallback; a value of any other type than the field's is an InvalidInput error,
// so a record of the wrong shape is refused rather than half read.

Result<std::string> readText(const nlohmann::json& object, std::string_view key, std::string fallback = {});
Result<bool> readFlag(const nlohmann::json& object, std::string_view key, bool fallback = false);

namespace detail {
Result<long long> readSigned(const nlohmann::json& object, std::string_view key, long long fallback, long long lowest,
                             long long highest);
}

// A whole number that fits T (1.5, "2" and 2^40 for an int are errors).
template <std::signed_integral T>
Result<T> readInteger(const nlohmann::json& object, std::string_view key, T fallback = 0) {
    auto value =
        detail::readSigned(object, key, fallback, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    if (!value) return propagate(value);
    return static_cast<T>(*value);
}

}  // namespace halvo
