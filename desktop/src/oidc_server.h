#pragma once

#include <memory>

namespace halvo {

// The loopback sign-in service on 127.0.0.1:18901.
class OidcServer {
public:
    virtual ~OidcServer() = default;
    virtual void close() = 0;
};

// Empty when the port cannot be opened ("OIDC server: " is logged then).
std::unique_ptr<OidcServer> startOIDCServer();

}  // namespace halvo
