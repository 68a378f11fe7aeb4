#pragma once

#include <string>

namespace halvo {

inline constexpr std::string_view kDefaultReturnAddress = "/?desktop=1";

// A path on this origin (one leading "/") or an address on the shell's page
// origin is kept; anything else becomes kDefaultReturnAddress.
std::string returnAddressFor(const std::string& ret, const std::string& pageOrigin);

// Adds the token as a query parameter, before any fragment.
std::string withToken(const std::string& address, const std::string& token);

// The page that sends the browser on to `address` at once.
std::string redirectPage(const std::string& address);
// Shown in the browser tab after a successful callback.
std::string successPage();
// Shown for a sign-in that did not start; `why` is plain text.
std::string notStartedPage(const std::string& why);

}  // namespace halvo
