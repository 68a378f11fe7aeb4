#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "compositing.h"
#include "config_service.h"

namespace halvo {

// The fixed path of the bridge script on the private origin.
inline constexpr std::string_view kBridgeScriptPath = "/__halvo/bridge.js";

// The script that defines window.halvo.<Service>.<Method>(...args) → Promise, and
// window.halvo.compositing ("gpu" or "software").
std::string bridgeScript(Compositing compositing);

// Handles one message posted by the bridge script, {"service", "method", "args"}, and
// returns the reply it expects: {"result": value} or {"error": "text"}. Never fails.
std::string dispatchBridgeMessage(const ConfigService& service, std::string_view message, std::stop_token stop = {});

}  // namespace halvo
