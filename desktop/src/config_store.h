#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "error.h"

namespace halvo {

// The shell's stored connection: one keychain item.
struct HalvoConfig {
    std::string apiUrl;
    std::string token;
    bool isDesktop = true;
};

nlohmann::json toJson(const HalvoConfig& config);

// SaveConfig: stores {apiUrl, token, isDesktop: true}, replacing an existing item.
Status saveConfig(const std::string& apiUrl, const std::string& token);
// ClearConfig: removes the item; an error when there is none.
Status clearConfig();
// Never fails: every problem reads as "no stored connection".
std::optional<HalvoConfig> loadConfig();

}  // namespace halvo
