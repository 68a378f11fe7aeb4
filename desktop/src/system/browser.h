#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "halvo/error.h"

namespace halvo::sys {

// Opens an http:// or https:// address in the default browser (`open` on
// macOS, `xdg-open` elsewhere) without waiting for the opener to finish.
// HALVO_BROWSER, when set, names the program to use instead; it gets the
// address as its only argument. Fails only for an address that is not a web page.
Status openBrowser(const std::string& url);

// The opener's argv for an address, as openBrowser would start it.
std::vector<std::string> browserCommand(const std::string& url);

// The platform's own opener: `open` on macOS, `xdg-open` elsewhere.
std::string_view nativeBrowserOpener();

}  // namespace halvo::sys
