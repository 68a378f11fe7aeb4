#pragma once

#include <string>

#include "app.h"

namespace sim {

// Runs an approved execution in the background; shared by the decision endpoint and Velis.
void runExecution(App& app, FleetState& state, const std::string& executionId);
// Lapses a pending approval and revokes the execution that waited for it.
void expireApproval(App& app, FleetState& state, json& approval);
// Records a decision on an approval or on a waiting execution: the decision endpoint's reply, or why it is refused.
Result<json> decide(App& app, FleetState& state, const std::string& id, const std::string& decision);

}  // namespace sim
