#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "halvo/error.h"

namespace halvo {

// The one native service bound to the page's script bridge. It holds no state.
class ConfigService {
public:
    // Calls a bound method by name with positional arguments; the result is the
    // method's value as JSON (null for "nothing"). Unknown names are errors.
    Result<nlohmann::json> invoke(std::string_view method, const nlohmann::json& args) const;

    static const std::vector<std::string_view>& methodNames();
};

}  // namespace halvo
