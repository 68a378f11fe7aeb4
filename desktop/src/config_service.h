#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <string_view>

#include "config_store.h"
#include "halvo/error.h"
#include "shell_settings.h"
#include "update_check.h"

namespace halvo {

// What the bound service reaches in the running shell. Each may be left empty:
// the methods that need it then fail with a plain reason.
struct ShellHooks {
    // A start ticket from the shell's own sign-in service.
    std::function<Result<std::string>()> signInTicket;
    // The connection the page saved or forgot: the watcher follows it.
    std::function<void(const HalvoConfig&)> connectionSaved;
    std::function<void()> connectionForgotten;
    SettingsStore* settings = nullptr;
    // One update check, as the menu's "Check for Updates" makes it.
    std::function<UpdateFinding(std::stop_token)> checkForUpdates;
};

// The one native service bound to the page's script bridge. It holds no state of
// its own; every method returns a value or fails with a reason (see README, "Bridge methods").
class ConfigService {
public:
    ConfigService() = default;
    explicit ConfigService(ShellHooks hooks) : hooks_(std::move(hooks)) {}

    // Calls a bound method by name with positional arguments; the result is the
    // method's value as JSON (null for "nothing"). Unknown names are errors.
    Result<nlohmann::json> invoke(std::string_view method, const nlohmann::json& args, std::stop_token stop = {}) const;

private:
    ShellHooks hooks_;
};

// "0.1.0" and the build it came from ("2b1640e1f2", or "unknown" outside a checkout).
std::string_view shellBuild();

}  // namespace halvo
