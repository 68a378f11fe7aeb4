#pragma once

#include <filesystem>
#include <string>

#include "halvo/error.h"

namespace halvo::sys {

// The two start-at-login mechanisms. Both are built everywhere so that both are
// tested everywhere; the shell uses the one of the platform it runs on.
enum class AutoStartKind {
    LaunchAgent,   // a per-user launch agent property list (macOS)
    XdgAutostart,  // a desktop entry in the XDG autostart folder (Linux desktops)
};

inline constexpr const char* kAutoStartLabel = "com.vantor.halvo-desktop";

AutoStartKind nativeAutoStartKind();

// Where the entry lives, given the user's home directory. The XDG folder honours
// an absolute XDG_CONFIG_HOME, as the desktops that read it do.
std::filesystem::path autoStartPath(AutoStartKind kind, const std::filesystem::path& home);

// The file that starts `executable` at login. Fails for a path that the file
// format cannot carry (control characters).
Result<std::string> autoStartContent(AutoStartKind kind, const std::string& executable);

// Writes the entry for `executable` (folder 0755, file 0644), replacing an earlier
// one whole, so a login never reads a half-written entry.
Status installAutoStart(AutoStartKind kind, const std::filesystem::path& home, const std::string& executable);
// Removes the entry; fails when there is none (NotFound).
Status removeAutoStart(AutoStartKind kind, const std::filesystem::path& home);

}  // namespace halvo::sys
