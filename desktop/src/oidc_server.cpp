// Placeholder until the loopback sign-in service lands.
#include "oidc_server.h"

namespace halvo {

std::unique_ptr<OidcServer> startOIDCServer() { return nullptr; }

}  // namespace halvo
