#pragma once

#include <string>
#include <string_view>

#include "http/request.h"

namespace sim {

// The HTML that halvo-sim writes: only the identity provider's sign-in page. Every text placed in a page, names as
// well as values, goes through htmlEscape first.

// The page frame around body, which must already be escaped markup.
Reply signInPage(int status, std::string_view body);
// <input type=hidden> carrying one form field through the page.
std::string hiddenField(std::string_view name, std::string_view value);

}  // namespace sim
