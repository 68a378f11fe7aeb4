#include "config_service.h"

#include "config_store.h"
#include "signin/sign_in_service.h"
#include "start_at_login.h"

namespace halvo {
namespace {

Result<nlohmann::json> fromStatus(const Status& status) {
    if (!status) return propagate(status);
    return nlohmann::json(nullptr);
}

Result<std::string> stringArg(const nlohmann::json& args, size_t index, std::string_view method) {
    if (!args.is_array() || args.size() <= index || !args[index].is_string())
        return fail(std::string(method) + ": argument " + std::to_string(index + 1) + " must be text");
    return args[index].get<std::string>();
}

}  // namespace

Result<nlohmann::json> ConfigService::invoke(std::string_view method, const nlohmann::json& args) const {
    if (method == "Name") return nlohmann::json("config");
    if (method == "SaveConfig") {
        auto apiUrl = stringArg(args, 0, method);
        if (!apiUrl) return propagate(apiUrl);
        auto token = stringArg(args, 1, method);
        if (!token) return propagate(token);
        return fromStatus(saveConfig(*apiUrl, *token));
    }
    if (method == "ClearConfig") return fromStatus(clearConfig());
    if (method == "GetStoredConfig") {
        auto config = loadConfig();
        return config ? toJson(*config) : nlohmann::json(nullptr);
    }
    if (method == "EnableAutoStart") return fromStatus(enableAutoStart());
    if (method == "DisableAutoStart") return fromStatus(disableAutoStart());
    // The page learns here whether its own shell runs the sign-in service, instead
    // of trusting whatever answers on the port.
    if (method == "SignInTicket") {
        if (!signInTicket_) return fail(ErrorCode::Unreachable, std::string(kSignInUnavailable));
        auto ticket = signInTicket_();
        if (!ticket) return propagate(ticket);
        return nlohmann::json(*ticket);
    }
    return fail("no method named " + std::string(method) + " is bound on ConfigService");
}

}  // namespace halvo
