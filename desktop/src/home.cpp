/*
 * Finds the home folder, asking the environment first and the user database second; an empty value
 * counts as missing in both.
 */
#include "home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace halvo {

std::optional<std::filesystem::path> homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

}  // namespace halvo
