/*
 * Makes the two requests a sign-in needs from the Halvo server: one reads the sign-on
 * configuration, the other trades the provider's code for an access token. Both pass through the
 * same stages of transport, status, JSON object and text fields, and the first failure ends the
 * call with an error. The stop token goes into each request so that it can be cancelled.
 */
#include "provider.h"

#include <nlohmann/json.hpp>

#include "halvo/json_fields.h"
#include "halvo/json_text.h"
#include "../http.h"

namespace halvo {
namespace {

Result<nlohmann::json> decodeObject(const std::string& body) {
    // With exceptions turned off, bad JSON comes back as a discarded value.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) return fail(ErrorCode::InvalidInput, "invalid JSON in response");
    // Valid JSON such as "[]" or "null" stops here, so the field reads can rely on an object.
    if (!json.is_object()) return fail(ErrorCode::InvalidInput, "response is not a JSON object");
    return json;
}

}  // namespace

Result<OidcConfig> fetchOidcConfig(const std::string& apiUrl, std::stop_token stop) {
    auto reply = httpRequest({.method = "GET", .url = apiUrl + "/api/v1/auth/oidc-config", .stop = stop});
    if (!reply) return propagate(reply);
    if (reply->status != 200) return fail("server returned " + std::to_string(reply->status));
    auto json = decodeObject(reply->body);
    if (!json) return propagate(json);
    OidcConfig config;
    // Pairs each JSON key with the member it fills. One failed read fails the whole call, so a
    // half-filled configuration is not returned.
    for (auto [key, field] : {std::pair{"issuer", &config.issuer}, std::pair{"client_id", &config.clientId},
                              std::pair{"authorization_endpoint", &config.authorizationEndpoint}}) {
        auto value = readText(*json, key);
        if (!value) return propagate(value);
        *field = std::move(*value);
    }
    return config;
}

// The provider's code is bound to the sign-in that asked for it: verifier and redirectUri must be
// the ones that belong to that authorization request.
Result<std::string> exchangeCode(const std::string& apiUrl, const std::string& code, const std::string& verifier,
                                 const std::string& redirectUri, std::stop_token stop) {
    nlohmann::ordered_json body = {{"code", code},
                                   {"code_verifier", verifier},
                                   {"grant_type", "authorization_code"},
                                   {"redirect_uri", redirectUri}};
    auto reply = httpRequest({.method = "POST",
                              .url = apiUrl + "/api/v1/auth/oidc-token",
                              .body = jsonText(body),
                              .contentType = "application/json",
                              .stop = stop});
    if (!reply) return propagate(reply);
    if (reply->status != 200) return fail("token endpoint: " + std::to_string(reply->status) + " — " + reply->body);
    auto json = decodeObject(reply->body);
    if (!json) return propagate(json);
    auto token = readText(*json, "access_token");
    if (!token) return propagate(token);
    // Without this check an empty token would count as a successful sign-in.
    if (token->empty()) return fail(ErrorCode::InvalidInput, "no access_token in response");
    return *token;
}

}  // namespace halvo
