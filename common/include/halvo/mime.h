#pragma once

#include <string_view>

namespace halvo {

// The Content-Type for a file name, from its extension in any case;
// "application/octet-stream" for one that is not in the table.
std::string_view mimeTypeFor(std::string_view path);

}  // namespace halvo
