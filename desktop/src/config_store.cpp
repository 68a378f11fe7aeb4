// Placeholder until the keychain-backed store lands.
#include "config_store.h"

namespace halvo {

nlohmann::json toJson(const HalvoConfig& config) {
    nlohmann::json j = {{"apiUrl", config.apiUrl}};
    if (!config.token.empty()) j["token"] = config.token;
    j["isDesktop"] = config.isDesktop;
    return j;
}

Status saveConfig(const std::string&, const std::string&) { return fail("keychain not available"); }
Status clearConfig() { return fail("keychain not available"); }
std::optional<HalvoConfig> loadConfig() { return std::nullopt; }

}  // namespace halvo
