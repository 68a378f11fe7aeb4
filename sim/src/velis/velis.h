#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app.h"

namespace sim {

// Velis's tools: each returns the tool result the console's renderers expect.
namespace tools {
std::optional<json> getEntity(FleetState& fleet, const std::string& slug);
json healthSummary(FleetState& fleet);
json listLxcs(FleetState& fleet);
json listEntities(FleetState& fleet, const std::string& type);
json searchKnowledge(FleetState& fleet, const std::string& query);
json blastRadius(FleetState& fleet, const std::string& slug);
json changeHistory(FleetState& fleet, const std::string& slug);
json stateSnapshot(FleetState& fleet);
json queryMetrics(FleetState& fleet, const std::string& slug, const std::string& metric);
}  // namespace tools

// Follows an execution of a Velis task: plan steps, the task's outcome.
void onExecutionChanged(App& app, FleetState& fleet, json& execution);
json sessionActivity(FleetState& fleet, const std::string& sessionId);
// Records an answer and lets the task go on: the answered question, or why the answer is refused.
Result<json> answerQuestion(App& app, FleetState& fleet, const std::string& sessionId, const std::string& questionId,
                            const std::string& answer);
// Finds slugs (type:name[:more]) in free text, in order.
std::vector<std::string> findSlugs(const std::string& text);

}  // namespace sim
