#pragma once

#include "fleet/fleet.h"

namespace sim {

// The id of the large fleet's long conversation: 600 messages with tool calls and approval cards.
inline constexpr std::string_view longSessionId = "ses_long";

// A fleet of about 12,000 entities in the demo's shapes, made in memory: 150 sites of the demo's home lab (every name
// ends in its site, host:web-01-s120), their checks, signals, executions and approvals, knowledge, sessions, metrics
// and history. The same records every time, with times that end at `now`.
void makeLargeFleet(FleetState& fleet, std::chrono::system_clock::time_point now);

}  // namespace sim
