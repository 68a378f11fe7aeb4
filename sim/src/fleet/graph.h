#pragma once

#include <string>

#include "fleet/fleet.h"

namespace sim {

// What depends on target, breadth first: [{"depth", "entity"}], the target itself at depth 0, at most 500.
json blastRadius(FleetState& state, const json& target);
// The neighbourhood of root (over relations in both directions) to depth, or the fleet's first entities without a
// root; cut at 2,000 nodes and then `truncated`. Answers the generated graph instead while the control sets one. As
// JSON text, the body of GET /graph.
std::string graphView(FleetState& state, const json* root, int depth, bool includeStatus);
// A graph of made-up fleet entities, the same for the same seed; for benchmarks of large drawings.
json generatedGraph(int nodes, int edges, unsigned seed);

}  // namespace sim
