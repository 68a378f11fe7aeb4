#include "config_store.h"

#include "encoding.h"
#include "system/keychain.h"

namespace halvo {
namespace {

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// A JSON null reads as an absent key; any other type than the field's is a broken record.
bool readText(const nlohmann::json& object, const char* key, std::string& into) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    into = it->get<std::string>();
    return true;
}

}  // namespace

nlohmann::json toJson(const HalvoConfig& config) {
    nlohmann::json j = {{"apiUrl", config.apiUrl}};
    if (!config.token.empty()) j["token"] = config.token;
    j["isDesktop"] = config.isDesktop;
    return j;
}

std::string encodeStoredConfig(const HalvoConfig& config) {
    // Ordered, so the stored text keeps the keys in the record's own order.
    nlohmann::ordered_json j = {{"apiUrl", config.apiUrl}};
    if (!config.token.empty()) j["token"] = config.token;
    j["isDesktop"] = config.isDesktop;
    return std::string(base64Marker) + base64Encode(j.dump());
}

std::optional<HalvoConfig> decodeStoredConfig(std::string_view data) {
    data = trim(data);
    std::string text;
    if (data.starts_with(base64Marker)) {
        auto decoded = base64Decode(data.substr(base64Marker.size()));
        if (!decoded) return std::nullopt;
        text = std::move(*decoded);
    } else if (data.starts_with(hexMarker)) {
        auto decoded = hexDecode(data.substr(hexMarker.size()));
        if (!decoded) return std::nullopt;
        text = std::move(*decoded);
    } else {
        text = std::string(data);
    }

    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    HalvoConfig config;
    if (!readText(json, "apiUrl", config.apiUrl) || !readText(json, "token", config.token)) return std::nullopt;
    if (auto it = json.find("isDesktop"); it != json.end() && !it->is_null() && !it->is_boolean()) return std::nullopt;
    config.isDesktop = true;
    return config;
}

Status ConfigStore::save(const std::string& apiUrl, const std::string& token) {
    return keychain_.write(service_, account_, encodeStoredConfig({apiUrl, token, true}));
}

Status ConfigStore::clear() {
    auto removed = keychain_.remove(service_, account_);
    if (!removed && sys::isNotFound(removed.error())) return fail("no stored connection to clear");
    return removed;
}

std::optional<HalvoConfig> ConfigStore::load() {
    auto data = keychain_.read(service_, account_);
    if (!data) return std::nullopt;
    return decodeStoredConfig(*data);
}

namespace {
ConfigStore& platformStore() {
    static ConfigStore store(sys::platformKeychain(), std::string(configService), std::string(configAccount));
    return store;
}
}  // namespace

Status saveConfig(const std::string& apiUrl, const std::string& token) { return platformStore().save(apiUrl, token); }
Status clearConfig() { return platformStore().clear(); }
std::optional<HalvoConfig> loadConfig() { return platformStore().load(); }

}  // namespace halvo
