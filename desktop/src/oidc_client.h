#pragma once

#include <string>

#include "error.h"

namespace halvo {

// The Halvo server's sign-on configuration.
struct oidcConfig {
    std::string issuer;
    std::string clientId;
    std::string authorizationEndpoint;
};

// GET apiUrl + "/api/v1/auth/oidc-config"; only a 200 with a decodable body counts.
Result<oidcConfig> fetchOIDCConfig(const std::string& apiUrl);

// POST apiUrl + "/api/v1/auth/oidc-token": the Halvo server, not the identity
// provider, turns the code into an access token.
Result<std::string> exchangeCode(const std::string& apiUrl, const std::string& code, const std::string& verifier,
                                 const std::string& redirectUri);

}  // namespace halvo
