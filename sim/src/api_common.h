#pragma once

#include <optional>
#include <variant>

#include "app.h"

namespace sim {

// Route helpers shared by the /api/v1 and /agent handlers.
inline bool is(const Request& req, std::string_view method) { return req.method == method; }
Reply methodNotAllowed();
// The `limit` query parameter (1..1000) or the default.
std::variant<int, Reply> limitOf(const Request& req, int fallback);
json itemsOf(const json& array, int limit, const std::function<bool(const json&)>& keep = {});
json graphView(Fleet& fleet, const json* root, int depth, bool includeStatus);
json blastRadius(Fleet& fleet, const json& target);
// A graph of made-up fleet entities, the same for the same seed; for benchmarks of large drawings.
json generatedGraph(int nodes, int edges, unsigned seed);

std::optional<Reply> inventoryRoute(App& app, const Request& req);
std::optional<Reply> operationsRoute(App& app, const Request& req);

// Runs an approved execution in the background; shared by the decision endpoint and Velis.
void runExecution(App& app, const std::string& executionId);
// Lapses a pending approval and revokes the execution that waited for it.
void expireApproval(App& app, json& approval);
// Records a decision on an approval or a waiting execution; an error reply when not allowed.
std::variant<json, Reply> decide(App& app, const std::string& id, const std::string& decision);

}  // namespace sim
