#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "halvo/error.h"

namespace halvo {

namespace sys {
class Keychain;
}

// The shell's stored connection: one keychain item.
struct HalvoConfig {
    std::string apiUrl;
    std::string token;
    bool isDesktop = true;
};

nlohmann::json toJson(const HalvoConfig& config);

// The item's data: a marker and the compact JSON in standard base64.
std::string encodeStoredConfig(const HalvoConfig& config);
// Reads every form the item may hold (base64 marker, hex marker, bare JSON).
// Not JSON, or JSON of the wrong shape, gives nothing; isDesktop is always true.
std::optional<HalvoConfig> decodeStoredConfig(std::string_view data);

inline constexpr std::string_view kBase64Marker = "halvo-base64-data:";
inline constexpr std::string_view kHexMarker = "halvo-hexdump-data:";

// The connection's keychain item, over any keychain adapter and item name.
class ConfigStore {
public:
    ConfigStore(sys::Keychain& keychain, std::string service, std::string account)
        : keychain_(keychain), service_(std::move(service)), account_(std::move(account)) {}

    Status save(const std::string& apiUrl, const std::string& token);
    Status clear();
    std::optional<HalvoConfig> load(std::stop_token stop = {});

private:
    sys::Keychain& keychain_;
    std::string service_;
    std::string account_;
};

inline constexpr std::string_view kConfigService = "com.vantor.halvo-desktop";
inline constexpr std::string_view kConfigAccount = "halvo";

// The platform keychain's item for service kConfigService, account kConfigAccount.
// SaveConfig: stores {apiUrl, token, isDesktop: true}, replacing an existing item.
Status saveConfig(const std::string& apiUrl, const std::string& token);
// ClearConfig: removes the item; an error when there is none.
Status clearConfig();
// Never fails: every problem (a stop request too) reads as "no stored connection".
std::optional<HalvoConfig> loadConfig(std::stop_token stop = {});

}  // namespace halvo
