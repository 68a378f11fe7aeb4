/*
 * Turns the connection record into the text of one keychain item and back. Saving encodes the
 * record as marked base64 of its JSON; loading reads the item, recognises its form by the marker
 * and checks each field. The free functions at the end do this on one shared store over the
 * platform keychain.
 */
#include "config_store.h"

#include "halvo/encoding.h"
#include "halvo/json_fields.h"
#include "halvo/json_text.h"
#include "system/keychain.h"

namespace halvo {
namespace {

// The result points into the caller's text and must not outlive it. For " ab\n" first is 1 and
// last is 2, so two characters are kept; text of blanks alone gives an empty view.
std::string_view trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

nlohmann::json toJson(const HalvoConfig& config) {
    nlohmann::json j = {{"apiUrl", config.apiUrl}};
    // An empty token leaves the key out altogether, here and in the stored form.
    if (!config.token.empty()) j["token"] = config.token;
    j["isDesktop"] = config.isDesktop;
    return j;
}

std::string encodeStoredConfig(const HalvoConfig& config) {
    // Ordered, so the stored text keeps the keys in the record's own order.
    nlohmann::ordered_json j = {{"apiUrl", config.apiUrl}};
    if (!config.token.empty()) j["token"] = config.token;
    j["isDesktop"] = config.isDesktop;
    return std::string(kBase64Marker) + base64Encode(jsonText(j));
}

std::optional<HalvoConfig> decodeStoredConfig(std::string_view data) {
    // A trailing line break would otherwise break the length checks of the base64 and hex
    // decoders.
    data = trim(data);
    std::string text;
    if (data.starts_with(kBase64Marker)) {
        auto decoded = base64Decode(data.substr(kBase64Marker.size()));
        if (!decoded) return std::nullopt;
        text = std::move(*decoded);
    } else if (data.starts_with(kHexMarker)) {
        auto decoded = hexDecode(data.substr(kHexMarker.size()));
        if (!decoded) return std::nullopt;
        text = std::move(*decoded);
    } else {
        text = std::string(data);
    }

    // The false argument turns parse exceptions off; broken text comes back as a discarded value
    // instead.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    // A field of the wrong type is a broken record; isDesktop is read only to check it.
    auto apiUrl = readText(json, "apiUrl");
    auto token = readText(json, "token");
    if (!apiUrl || !token || !readFlag(json, "isDesktop")) return std::nullopt;
    return HalvoConfig{std::move(*apiUrl), std::move(*token), true};
}

Status ConfigStore::save(const std::string& apiUrl, const std::string& token) {
    return keychain_.write(service_, account_, encodeStoredConfig({apiUrl, token, true}));
}

Status ConfigStore::clear() {
    // Only a missing item gets its own wording; success and other errors go back unchanged.
    auto removed = keychain_.remove(service_, account_);
    if (!removed && removed.error().is(ErrorCode::NotFound))
        return fail(ErrorCode::NotFound, "no stored connection to clear");
    return removed;
}

std::optional<HalvoConfig> ConfigStore::load(std::stop_token stop) {
    auto data = keychain_.read(service_, account_, stop);
    if (!data) return std::nullopt;
    return decodeStoredConfig(*data);
}

namespace {
// Built on first use, and once even when threads race for it. The store keeps a reference to the
// keychain, which therefore has to live as long.
ConfigStore& platformStore() {
    static ConfigStore store(sys::platformKeychain(), std::string(kConfigService), std::string(kConfigAccount));
    return store;
}
}  // namespace

Status saveConfig(const std::string& apiUrl, const std::string& token) { return platformStore().save(apiUrl, token); }
Status clearConfig() { return platformStore().clear(); }
std::optional<HalvoConfig> loadConfig(std::stop_token stop) { return platformStore().load(stop); }

}  // namespace halvo
