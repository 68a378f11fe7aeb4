#pragma once

#include <functional>
#include <string>

#include "app.h"
#include "http/router.h"

namespace sim {

// The route tables, one per API area.
const Area& inventoryArea();   // api_inventory.cpp
const Area& operationsArea();  // api_ops.cpp
const Area& knowledgeArea();   // api_knowledge.cpp
const Area& agentArea();       // agent_api.cpp
const Area& signOnArea();      // oidc.cpp
const Area& releaseArea();     // release_feed.cpp
const Area& controlArea();     // control.cpp (reached only with --control)

// The first `limit` elements of an array that keep() accepts (all when keep is empty).
json itemsOf(const json& array, int limit, const std::function<bool(const json&)>& keep = {});
// What depends on target, breadth first: [{"depth", "entity"}], the target itself at depth 0.
json blastRadius(FleetState& s, const json& target);
// A graph of made-up fleet entities, the same for the same seed; for benchmarks of large drawings.
json generatedGraph(int nodes, int edges, unsigned seed);

// Runs an approved execution in the background; shared by the decision endpoint and Velis.
void runExecution(App& app, FleetState& s, const std::string& executionId);
// Lapses a pending approval and revokes the execution that waited for it.
void expireApproval(App& app, FleetState& s, json& approval);
// Records a decision on an approval or on a waiting execution: the decision endpoint's reply, or why it is refused.
Result<json> decide(App& app, FleetState& s, const std::string& id, const std::string& decision);

// Control calls that raise signals (storm.cpp): one now, or a storm of them at a steady rate.
Result<Reply> raiseSignalCall(Call& c);
Result<Reply> stormCall(Call& c);

}  // namespace sim
