#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "halvo/error.h"

namespace halvo {

// The one native service bound to the page's script bridge. It holds no state of
// its own; SignInTicket asks the loopback sign-in service, when one runs.
class ConfigService {
public:
    using TicketSource = std::function<Result<std::string>()>;

    ConfigService() = default;
    // Without a source (the port was taken), SignInTicket fails with kSignInUnavailable.
    explicit ConfigService(TicketSource signInTicket) : signInTicket_(std::move(signInTicket)) {}

    // Calls a bound method by name with positional arguments; the result is the
    // method's value as JSON (null for "nothing"). Unknown names are errors.
    Result<nlohmann::json> invoke(std::string_view method, const nlohmann::json& args) const;

private:
    TicketSource signInTicket_;
};

}  // namespace halvo
