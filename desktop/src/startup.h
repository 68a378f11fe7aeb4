#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "assets.h"
#include "config_store.h"
#include "halvo/error.h"
#include "platform/desktop.h"
#include "signin/sign_in_service.h"
#include "update_check.h"
#include "watcher.h"

namespace halvo {

inline constexpr std::string_view kInstanceId = "com.vantor.halvo-desktop";

struct ShellOptions {
    platform::Automation automation = platform::Automation::Off;
    std::filesystem::path dataDir;  // the webview's persistent storage
    std::filesystem::path cacheDir;
    // A connection handed in by the demo (HALVO_DEMO_API_URL, HALVO_DEMO_TOKEN): the page
    // gets it as its injected configuration and the watcher uses it instead of the keychain's.
    std::optional<HalvoConfig> demoConnection;
    // Test settings, read from the environment only with --automation:
    // HALVO_TEST_LOOPBACK_PORT (0: any free port) lets shells run side by side, and
    // HALVO_TEST_WATCH_INTERVAL_MS shortens the watcher's pause.
    int loopbackPort = kLoopbackPort;
    // The id under which one shell runs on the session bus.
    std::string instanceId = std::string(kInstanceId);
    std::chrono::milliseconds watchInterval = kWatcherPollInterval;
    bool showHelp = false;
    bool showVersion = false;
};

// Reads the command line (--automation, --data-dir DIR, --help, --version) and the
// environment: HALVO_DATA_DIR, else $XDG_DATA_HOME/halvo, else ~/.local/share/halvo;
// HALVO_DEMO_API_URL and HALVO_DEMO_TOKEN, which is then removed from the environment.
Result<ShellOptions> parseOptions(int argc, const char* const* argv);
// One line for a wrong command line; the whole help for --help.
std::string usageLine();
std::string helpText();

// The host document with its configuration global set to the connection, written so
// that no value can end the script element. Unchanged when the global is not found.
std::string injectConfiguration(std::string_view indexHtml, const HalvoConfig& connection);

// The whole life of the shell: the start sequence, the event loop and the end.
// Returns the process's exit status.
int runShell(const ShellOptions& options, std::span<const EmbeddedFile> files, const platform::AppFactory& makeApp);

}  // namespace halvo
