// The fleet as a graph: what depends on an entity, and the neighbourhood of one. Both walk the relations through the
// fleet's index of their ends, so a query costs what it reaches, not the size of the fleet.
#include "fleet/graph.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <set>
#include <unordered_set>

#include "halvo/json_text.h"
#include "util.h"

namespace sim {

namespace {

constexpr size_t maxGraphNodes = 2000;
constexpr size_t maxBlastRadius = 500;

// A JSON string; slugs and relation types need no escaping, anything else goes through the library.
void appendString(std::string& out, std::string_view text) {
    bool plain = std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/' || c == ':';
    });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += halvo::jsonText(json(std::string(text)));
    }
}

}  // namespace

json blastRadius(FleetState& fleet, const json& target) {
    // "source depends on target" relations; documentation, monitoring and task links carry no dependency.
    static const std::set<std::string> dependency{"runs_on",      "depends_on",   "hosted_on",         "stored_on",
                                                  "connected_to", "member_of",    "served_by",         "powered_by",
                                                  "composed_of",  "resolves_via", "authenticates_with"};
    json items = json::array();
    std::unordered_set<std::string> seen{text(target, "slug")};
    std::deque<std::pair<std::string, int>> queue{{text(target, "slug"), 0}};
    items.push_back({{"depth", 0}, {"entity", target}});
    while (!queue.empty() && items.size() < maxBlastRadius) {
        auto [slug, hops] = queue.front();
        queue.pop_front();
        for (auto at : fleet.relationsTo(slug)) {
            const auto& edge = fleet.relationships[at];
            if (!dependency.count(text(edge, "type"))) continue;
            auto source = text(edge, "source");
            if (seen.count(source)) continue;
            auto* entity = fleet.entityBySlug(source);
            if (!entity) continue;
            seen.insert(source);
            items.push_back({{"depth", hops + 1}, {"entity", *entity}});
            queue.emplace_back(source, hops + 1);
            if (items.size() >= maxBlastRadius) break;
        }
    }
    return items;
}

std::string graphView(FleetState& fleet, const json* root, int depth, bool includeStatus) {
    std::vector<const json*> nodes;
    std::unordered_set<std::string_view> inGraph;  // views of the nodes' slugs, which live as long as the lock is held
    bool truncated = false;
    auto take = [&](const json& node) {
        if (nodes.size() >= maxGraphNodes) return truncated = true, false;
        nodes.push_back(&node);
        inGraph.insert(textView(node, "slug"));
        return true;
    };
    std::vector<size_t> edgesAt;  // positions in the fleet's relations, for a graph of the fleet's own
    if (fleet.graphOverride.is_object()) {
        // Cut like the fleet's own graph, so a generated one can be too large as well.
        for (const auto& node : fleet.graphOverride["nodes"])
            if (!take(node)) break;
    } else if (!root) {
        for (const auto& entity : fleet.entities)
            if (!take(entity)) break;
        for (size_t at = 0; at < fleet.relationships.size(); ++at) edgesAt.push_back(at);
    } else {
        std::deque<std::pair<std::string, int>> queue{{text(*root, "slug"), 0}};
        take(*root);
        // Once the graph is full, what is left to reach only confirms that it is cut.
        while (!queue.empty() && !truncated) {
            auto [slug, hops] = queue.front();
            queue.pop_front();
            if (hops >= depth) continue;
            const auto& outgoing = fleet.relationsFrom(slug);
            for (const auto* ends : {&outgoing, &fleet.relationsTo(slug)})
                for (auto at : *ends) {
                    auto other = textView(fleet.relationships[at], ends == &outgoing ? "target" : "source");
                    if (inGraph.count(other)) continue;
                    auto* entity = fleet.entityBySlug(other);
                    if (!entity || !take(*entity)) continue;
                    queue.emplace_back(std::string(other), hops + 1);
                }
        }
        // Every relation between two nodes has one of them as its source, so the nodes' own relations are all.
        for (const auto* node : nodes)
            for (auto at : fleet.relationsFrom(text(*node, "slug"))) edgesAt.push_back(at);
        std::sort(edgesAt.begin(), edgesAt.end());
    }
    // Written as text straight from the records: copying a couple of thousand entities first would cost more than the
    // walk.
    std::string out = "{\"nodes\":[";
    for (size_t at = 0; at < nodes.size(); ++at) out += (at ? "," : "") + halvo::jsonText(*nodes[at]);
    out += "],\"edges\":[";
    bool first = true;
    auto addEdge = [&](const json& edge) {
        auto source = textView(edge, "source"), target = textView(edge, "target");
        if (!inGraph.count(source) || !inGraph.count(target)) return;
        out += first ? "{\"source\":" : ",{\"source\":";
        appendString(out, source);
        out += ",\"target\":";
        appendString(out, target);
        out += ",\"type\":";
        appendString(out, textView(edge, "type"));
        out += '}';
        first = false;
    };
    if (fleet.graphOverride.is_object())
        for (const auto& edge : fleet.graphOverride["edges"]) addEdge(edge);
    else
        for (auto at : edgesAt) addEdge(fleet.relationships[at]);
    for (const auto& edge : fleet.extraEdges) {
        out += (first ? "" : ",") + halvo::jsonText(edge);  // as given, whatever its shape
        first = false;
    }
    out += ']';
    if (includeStatus) {
        json health = json::object();
        for (const auto* node : nodes)
            if (auto reported = text(*node, "health"); !reported.empty()) health[text(*node, "id")] = reported;
        out += ",\"health\":" + halvo::jsonText(health);
    }
    if (truncated) out += ",\"truncated\":true";
    return out + "}";
}

}  // namespace sim
