/*
 * Asks the Halvo server for its sign-on settings and trades a sign-in code for an access token,
 * giving each answer as a value or an error. Both calls send one request, pass on a transport
 * error, refuse a status other than 200, parse the body as a JSON object and read text fields from
 * it. They share no state, so the caller supplies the code, verifier and redirect address.
 */
#include "oidc_client.h"

#include <nlohmann/json.hpp>

#include "http.h"

namespace halvo {
namespace {

Result<nlohmann::json> decodeObject(const std::string& body) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) return fail("invalid JSON in response");
    // Lookup in a JSON array finds nothing, so without this check a body of [] would pass for an
    // object whose fields are missing.
    if (!json.is_object()) return fail("response is not a JSON object");
    return json;
}

// A missing or null key gives an empty string, while a value of another type is an error:
// {"issuer": null} yields "", {"issuer": 5} fails. Callers decide whether empty is acceptable.
Result<std::string> textField(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::string();
    if (!it->is_string()) return fail(std::string("\"") + key + "\" is not text");
    return it->get<std::string>();
}

}  // namespace

Result<oidcConfig> fetchOIDCConfig(const std::string& apiUrl) {
    auto reply = httpRequest({.method = "GET", .url = apiUrl + "/api/v1/auth/oidc-config"});
    if (!reply) return std::unexpected(reply.error());
    if (reply->status != 200) return fail("server returned " + std::to_string(reply->status));
    auto json = decodeObject(reply->body);
    if (!json) return std::unexpected(json.error());
    oidcConfig config;
    for (auto [key, field] : {std::pair{"issuer", &config.issuer}, std::pair{"client_id", &config.clientId},
                              std::pair{"authorization_endpoint", &config.authorizationEndpoint}}) {
        auto value = textField(*json, key);
        if (!value) return std::unexpected(value.error());
        *field = std::move(*value);
    }
    return config;
}

Result<std::string> exchangeCode(const std::string& apiUrl, const std::string& code, const std::string& verifier,
                                 const std::string& redirectUri) {
    nlohmann::ordered_json body = {{"code", code},
                                   {"code_verifier", verifier},
                                   {"grant_type", "authorization_code"},
                                   {"redirect_uri", redirectUri}};
    auto reply = httpRequest({.method = "POST",
                              .url = apiUrl + "/api/v1/auth/oidc-token",
                              .body = body.dump(),
                              .contentType = "application/json"});
    if (!reply) return std::unexpected(reply.error());
    if (reply->status != 200)
        return fail("token endpoint: " + std::to_string(reply->status) + " — " + reply->body);
    auto json = decodeObject(reply->body);
    if (!json) return std::unexpected(json.error());
    auto token = textField(*json, "access_token");
    if (!token) return std::unexpected(token.error());
    // textField lets a missing token through as empty text, so it is turned into an error here.
    if (token->empty()) return fail("no access_token in response");
    return *token;
}

}  // namespace halvo
