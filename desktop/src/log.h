#pragma once

#include <string_view>

namespace halvo {

// Writes one line to standard error, prefixed with the local date and time
// ("2026/12/22 09:15:02 message"). Only start-up problems are logged.
void logLine(std::string_view message);

}  // namespace halvo
