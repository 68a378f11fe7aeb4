// Large graphs on demand (control: graph), so drawings can be measured without a large seed.
#include <array>
#include <cstdio>
#include <random>

#include "fleet/graph.h"

namespace sim {

// Builds nodes first and then edges between them, drawing from one generator in a fixed order, so
// the same arguments give the same graph. Types go round in turn (node 5 is a host again), while
// health and relations are drawn. Zero nodes give two empty lists.
json generatedGraph(int nodeCount, int edgeCount, unsigned seed) {
    static constexpr std::array types{"host", "lxc", "vm", "disk", "ups"};
    static constexpr std::array relations{"runs_on",   "depends_on", "connected_to",
                                          "stored_on", "powered_by", "member_of"};
    static constexpr std::array health{"healthy", "healthy", "healthy",  "healthy", "healthy",
                                       "healthy", "healthy", "degraded", "down",    ""};
    std::mt19937 random(seed);
    auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    json nodes = json::array();
    for (int index = 0; index < nodeCount; ++index) {
        char id[37];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", index);
        std::string type = types[static_cast<size_t>(index) % types.size()];
        char name[32];
        std::snprintf(name, sizeof name, "gen-%05d", index);
        json node{{"id", id}, {"slug", type + ":" + name}, {"name", name}, {"type", type}, {"state", "active"}};
        // The key is written only when the drawn entry has text, so some nodes carry no health at
        // all.
        if (std::string nodeHealth = health[static_cast<size_t>(pick(static_cast<int>(health.size())))];
            !nodeHealth.empty())
            node["health"] = nodeHealth;
        nodes.push_back(std::move(node));
    }
    json edges = json::array();
    // Mostly near neighbours in creation order, so the picture has neighbourhoods rather than a hairball.
    for (int index = 0; nodeCount > 1 && index < edgeCount; ++index) {
        int source = pick(nodeCount);
        // One edge in eight may reach across the whole graph; the others go at most 24 nodes
        // ahead. With 10 nodes the step is 1 to 9, so the wrapped target is never the source. A
        // single node would make this a modulo by zero, hence the loop's guard.
        int step = pick(8) == 0 ? 1 + pick(nodeCount - 1) : 1 + pick(std::min(24, nodeCount - 1));
        int target = (source + step) % nodeCount;
        edges.push_back({{"source", nodes[static_cast<size_t>(source)]["slug"]},
                         {"target", nodes[static_cast<size_t>(target)]["slug"]},
                         {"type", relations[static_cast<size_t>(pick(static_cast<int>(relations.size())))]}});
    }
    return {{"nodes", std::move(nodes)}, {"edges", std::move(edges)}};
}

}  // namespace sim
