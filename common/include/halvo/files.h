#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "halvo/error.h"

namespace halvo {

// Makes every missing level of `folder` with `mode` (less the umask), one mkdir at
// a time so that each new level gets the mode; levels that exist are left as they are.
Status makeFolders(const std::filesystem::path& folder, mode_t mode);

// Replaces `file` whole: the bytes go to a new temporary file beside it (created
// with `mode`, less the umask), which is then renamed over the old one, so nobody
// ever reads a half-written file. The folder must exist.
Status writeFileReplacing(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

}  // namespace halvo
