#pragma once

#include <optional>
#include <string>

#include "app.h"

namespace sim {

// Velis's tools: each returns the tool result the console's renderers expect. Call with the fleet lock held.
namespace tools {
std::optional<json> getEntity(Fleet& fleet, const std::string& slug);
json healthSummary(Fleet& fleet);
json listLxcs(Fleet& fleet);
json listEntities(Fleet& fleet, const std::string& type);
json searchKnowledge(Fleet& fleet, const std::string& query);
json blastRadius(Fleet& fleet, const std::string& slug);
json changeHistory(Fleet& fleet, const std::string& slug);
json stateSnapshot(Fleet& fleet);
json queryMetrics(Fleet& fleet, const std::string& slug, const std::string& metric);
}  // namespace tools

// Follows an execution of a Velis task: plan steps, the task's outcome. Call with the fleet lock held.
void onExecutionChanged(App& app, json& execution);
json sessionActivity(App& app, const std::string& sessionId);
// Records an answer and lets the task go on. Call with the fleet lock held; an error reply when not allowed.
std::optional<Reply> answerQuestion(App& app, const std::string& sessionId, const std::string& questionId,
                                    const std::string& answer);
// Finds slugs (type:name[:more]) in free text, in order.
std::vector<std::string> findSlugs(const std::string& text);

}  // namespace sim
