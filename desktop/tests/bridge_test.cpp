#include "bridge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "signin/sign_in_service.h"

namespace halvo {
namespace {

TEST(Bridge, DispatchesToConfigService) {
    struct Case {
        std::string_view message;
        nlohmann::json expected;
    };
    // Leaving out args works like an empty list, but args that are present and not a list are
    // refused.
    const Case cases[] = {
        {R"({"service":"ConfigService","method":"Name","args":[]})", {{"result", "config"}}},
        {R"({"service":"ConfigService","method":"Name"})", {{"result", "config"}}},
        {R"({"service":"ConfigService","method":"Nope","args":[]})",
         {{"error", "no method named Nope is bound on ConfigService"}}},
        {R"({"service":"ConfigService","method":"SaveConfig","args":[1,2]})",
         {{"error", "SaveConfig: argument 1 must be text"}}},
        {R"({"service":"Other","method":"Name","args":[]})", {{"error", "no service named Other is bound"}}},
        {R"({"service":"ConfigService","method":"Name","args":{}})", {{"error", "bridge: arguments must be a list"}}},
        {R"({"service":7,"method":["Name"]})", {{"error", "bridge: message names no service or method"}}},
        {R"(not json)", {{"error", "bridge: message is not a JSON object"}}},
        {R"("Name")", {{"error", "bridge: message is not a JSON object"}}},
    };
    ConfigService service;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Both sides are compared as parsed JSON, so spacing and key order in the reply do not
        // matter, while an extra key would fail.
        EXPECT_EQ(nlohmann::json::parse(dispatchBridgeMessage(service, c.message)), c.expected);
    }
}

TEST(Bridge, SignInTicketComesFromTheShellsOwnServiceOrSaysWhyNot) {
    auto ask = [](const ConfigService& service) {
        return nlohmann::json::parse(
            dispatchBridgeMessage(service, R"({"service":"ConfigService","method":"SignInTicket","args":[]})"));
    };
    EXPECT_EQ(ask(ConfigService({.signInTicket = [] { return Result<std::string>("t1"); }})),
              nlohmann::json({{"result", "t1"}}));
    EXPECT_EQ(ask(ConfigService()), nlohmann::json({{"error", kSignInUnavailable}}));
}

}  // namespace
}  // namespace halvo
