#pragma once

#include <stop_token>
#include <string>

#include "halvo/error.h"

namespace halvo {

// The Halvo server's sign-on configuration.
struct OidcConfig {
    std::string issuer;
    std::string clientId;
    std::string authorizationEndpoint;
};

// GET apiUrl + "/api/v1/auth/oidc-config"; only a 200 with a decodable body counts.
Result<OidcConfig> fetchOidcConfig(const std::string& apiUrl, std::stop_token stop = {});

// POST apiUrl + "/api/v1/auth/oidc-token": the Halvo server, not the identity
// provider, turns the code into an access token.
Result<std::string> exchangeCode(const std::string& apiUrl, const std::string& code, const std::string& verifier,
                                 const std::string& redirectUri, std::stop_token stop = {});

}  // namespace halvo
