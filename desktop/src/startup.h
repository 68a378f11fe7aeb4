#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "assets.h"
#include "error.h"
#include "platform/desktop.h"

namespace halvo {

inline constexpr std::string_view shellVersion = "0.1.0";

struct ShellOptions {
    platform::Automation automation = platform::Automation::Off;
    std::filesystem::path dataDir;   // the webview's persistent storage
    std::filesystem::path cacheDir;
    bool showHelp = false;
    bool showVersion = false;
};

// Reads the command line (--automation, --data-dir DIR, --help, --version) and the
// environment: HALVO_DATA_DIR, else $XDG_DATA_HOME/halvo, else ~/.local/share/halvo.
Result<ShellOptions> parseOptions(int argc, const char* const* argv);
std::string usageText();

// The whole life of the shell: the start sequence, the event loop and the end.
// Returns the process's exit status.
int runShell(const ShellOptions& options, std::span<const EmbeddedFile> files, const platform::AppFactory& makeApp);

}  // namespace halvo
