// The fleet as a graph: what depends on an entity, and the neighbourhood of one.
#include "fleet/graph.h"

#include <deque>
#include <set>

#include "util.h"

namespace sim {

namespace {

constexpr size_t maxGraphNodes = 2000;

}  // namespace

json blastRadius(FleetState& fleet, const json& target) {
    // "source depends on target" relations; documentation, monitoring and task links carry no dependency.
    static const std::set<std::string> dependency{"runs_on",      "depends_on",   "hosted_on",         "stored_on",
                                                  "connected_to", "member_of",    "served_by",         "powered_by",
                                                  "composed_of",  "resolves_via", "authenticates_with"};
    json items = json::array();
    std::set<std::string> seen{text(target, "slug")};
    std::deque<std::pair<std::string, int>> queue{{text(target, "slug"), 0}};
    items.push_back({{"depth", 0}, {"entity", target}});
    while (!queue.empty() && items.size() < 500) {
        auto [slug, hops] = queue.front();
        queue.pop_front();
        for (const auto& edge : fleet.relationships) {
            if (text(edge, "target") != slug || !dependency.count(text(edge, "type"))) continue;
            auto src = text(edge, "source");
            if (seen.count(src)) continue;
            auto* entity = fleet.entityBySlug(src);
            if (!entity) continue;
            seen.insert(src);
            items.push_back({{"depth", hops + 1}, {"entity", *entity}});
            queue.emplace_back(src, hops + 1);
        }
    }
    return items;
}

json graphView(FleetState& fleet, const json* root, int depth, bool includeStatus) {
    std::vector<const json*> nodes;
    std::set<std::string> inGraph;
    bool truncated = false;
    if (fleet.graphOverride.is_object()) {
        // Cut like the fleet's own graph, so a generated one can be too large as well.
        for (const auto& node : fleet.graphOverride["nodes"]) {
            if (nodes.size() >= maxGraphNodes) {
                truncated = true;
                break;
            }
            nodes.push_back(&node);
            inGraph.insert(text(node, "slug"));
        }
    } else if (!root) {
        for (const auto& entity : fleet.entities) {
            if (nodes.size() >= maxGraphNodes) {
                truncated = true;
                break;
            }
            nodes.push_back(&entity);
            inGraph.insert(text(entity, "slug"));
        }
    } else {
        std::deque<std::pair<std::string, int>> queue{{text(*root, "slug"), 0}};
        inGraph.insert(text(*root, "slug"));
        nodes.push_back(root);
        while (!queue.empty()) {
            auto [slug, hops] = queue.front();
            queue.pop_front();
            if (hops >= depth) continue;
            for (const auto& edge : fleet.relationships) {
                auto src = text(edge, "source"), dst = text(edge, "target");
                std::string other = src == slug ? dst : dst == slug ? src : std::string{};
                if (other.empty() || inGraph.count(other)) continue;
                auto* entity = fleet.entityBySlug(other);
                if (!entity) continue;
                if (nodes.size() >= maxGraphNodes) {
                    truncated = true;
                    continue;
                }
                inGraph.insert(other);
                nodes.push_back(entity);
                queue.emplace_back(other, hops + 1);
            }
        }
    }
    json out{{"nodes", json::array()}, {"edges", json::array()}};
    for (const auto* node : nodes) out["nodes"].push_back(*node);
    const json& relations = fleet.graphOverride.is_object() ? fleet.graphOverride["edges"] : fleet.relationships;
    for (const auto& edge : relations)
        if (inGraph.count(text(edge, "source")) && inGraph.count(text(edge, "target")))
            out["edges"].push_back(
                {{"source", text(edge, "source")}, {"target", text(edge, "target")}, {"type", text(edge, "type")}});
    for (const auto& edge : fleet.extraEdges) out["edges"].push_back(edge);
    if (includeStatus) {
        json health = json::object();
        for (const auto* node : nodes)
            if (auto reported = text(*node, "health"); !reported.empty()) health[text(*node, "id")] = reported;
        out["health"] = health;
    }
    if (truncated) out["truncated"] = true;
    return out;
}

}  // namespace sim
