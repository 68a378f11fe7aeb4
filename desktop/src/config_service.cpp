/*
 * Maps a method name and positional JSON arguments to the stored connection, the login entry, the
 * settings, the update check or the sign-in ticket, and returns a JSON value or an error. Text
 * arguments pass through stringArg before any hook or store is touched, and fromStatus turns a
 * bare success into null. An empty connection hook is skipped, while a method that needs another
 * hook fails without it.
 */
#include "config_service.h"

#include "signin/sign_in_service.h"
#include "start_at_login.h"

namespace halvo {
namespace {

Result<nlohmann::json> fromStatus(const Status& status) {
    if (!status) return propagate(status);
    return nlohmann::json(nullptr);
}

// The index counts from zero but the message from one: SaveConfig called with only a URL fails at
// index 1 with "SaveConfig: argument 2 must be text". The size is tested first because indexing a
// const array past its end is undefined.
Result<std::string> stringArg(const nlohmann::json& args, size_t index, std::string_view method) {
    if (!args.is_array() || args.size() <= index || !args[index].is_string())
        return fail(std::string(method) + ": argument " + std::to_string(index + 1) + " must be text");
    return args[index].get<std::string>();
}

Status missing(std::string_view what) { return fail(ErrorCode::Failed, std::string(what) + " is not available"); }

}  // namespace

Result<nlohmann::json> ConfigService::invoke(std::string_view method, const nlohmann::json& args,
                                             std::stop_token stop) const {
    if (method == "Name") return nlohmann::json("config");
    if (method == "SaveConfig") {
        auto apiUrl = stringArg(args, 0, method);
        if (!apiUrl) return propagate(apiUrl);
        // Both arguments are read before the hook runs, so a malformed call changes neither the
        // watcher nor the keychain.
        auto token = stringArg(args, 1, method);
        if (!token) return propagate(token);
        // The watcher follows what the page connected to, even when the keychain fails.
        if (hooks_.connectionSaved) hooks_.connectionSaved({*apiUrl, *token, true});
        return fromStatus(saveConfig(*apiUrl, *token));
    }
    if (method == "ClearConfig") {
        // Forgetting stops the watcher first; a connection that was never stored is forgotten already.
        if (hooks_.connectionForgotten) hooks_.connectionForgotten();
        auto cleared = clearConfig();
        // Only NotFound is turned into success; other failures still reach the page, though the
        // hook has already run by then.
        if (!cleared && cleared.error().is(ErrorCode::NotFound)) return nlohmann::json(nullptr);
        return fromStatus(cleared);
    }
    if (method == "GetStoredConfig") {
        // Null also covers a failed or stopped read, so the page cannot tell those from having no
        // stored connection.
        auto config = loadConfig(stop);
        return config ? toJson(*config) : nlohmann::json(nullptr);
    }
    if (method == "EnableAutoStart") return fromStatus(enableAutoStart());
    if (method == "DisableAutoStart") return fromStatus(disableAutoStart());
    if (method == "GetAutoStart") return nlohmann::json(autoStartEnabled());
    if (method == "GetSettings") {
        if (!hooks_.settings) return propagate(missing("the settings file"));
        return toJson(hooks_.settings->get());
    }
    if (method == "SaveSettings") {
        if (!hooks_.settings) return propagate(missing("the settings file"));
        if (!args.is_array() || args.empty() || !args[0].is_object())
            return fail(ErrorCode::InvalidInput, "SaveSettings: argument 1 must be an object");
        auto saved = hooks_.settings->update(args[0]);
        if (!saved) return propagate(saved);
        return toJson(*saved);
    }
    if (method == "CheckForUpdates") {
        if (!hooks_.checkForUpdates) return propagate(missing("the update check"));
        return toJson(hooks_.checkForUpdates(stop));
    }
    if (method == "GetShellInfo")
        return nlohmann::json{{"version", std::string(kShellVersion)}, {"build", std::string(shellBuild())}};
    // The page learns here whether its own shell runs the sign-in service, instead
    // of trusting whatever answers on the port.
    if (method == "SignInTicket") {
        // Calling an empty std::function would throw, so a missing hook is turned into an error
        // value first.
        if (!hooks_.signInTicket) return fail(ErrorCode::Unreachable, std::string(kSignInUnavailable));
        auto ticket = hooks_.signInTicket();
        if (!ticket) return propagate(ticket);
        return nlohmann::json(*ticket);
    }
    // Names match exactly, case included, so "getSettings" ends here.
    return fail("no method named " + std::string(method) + " is bound on ConfigService");
}

}  // namespace halvo
