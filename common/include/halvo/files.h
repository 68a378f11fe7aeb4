#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "halvo/error.h"

namespace halvo {

// Makes every missing level of `folder` with `mode` (less the umask), one mkdir at
// a time so that each new level gets the mode; levels that exist are left as they are.
Status makeFolders(const std::filesystem::path& folder, mode_t mode);

// Like makeFolders with 0700, and the last level is set to 0700 even when it existed
// already: a folder made earlier with a wider mode (or widened since) is closed again.
// A folder of someone else's, or a shared one (sticky, like /tmp), is refused instead.
Status makePrivateFolder(const std::filesystem::path& folder);

// Replaces `file` whole: the bytes go to a new temporary file beside it (created
// with `mode`, less the umask), which is flushed to disk and then renamed over the
// old one, so nobody ever reads a half-written file, not even after a crash. The
// folder must exist.
Status writeFileReplacing(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

}  // namespace halvo
