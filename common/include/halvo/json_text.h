#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace halvo {

// Compact JSON text for output. Text from a peer may hold invalid UTF-8 (a server's
// error page quoted in a message); it becomes U+FFFD instead of an exception.
template <typename Json = nlohmann::json>
std::string jsonText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace halvo
