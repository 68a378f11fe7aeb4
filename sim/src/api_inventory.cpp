/*
 * Serves the read side of the API as JSON taken from the fleet state: entities, the graph, lists
 * that belong to one entity, knowledge and learning data. inventoryRoute picks the route from the
 * path segments, refuses a wrong method or unknown parameter, and builds the reply while it holds
 * the fleet lock. The helpers take no lock themselves and work on references and pointers into the
 * state, so their callers must hold it until the result is built. graphView and blastRadius both
 * search the relationships breadth first, the former along edges in both directions, the latter
 * only from target to source.
 */
#include <deque>
#include <set>

#include "api_common.h"
#include "util.h"

namespace sim {

Reply methodNotAllowed() { return errorReply(405, "method not allowed"); }

std::variant<int, Reply> limitOf(const Request& req, int fallback) { return intParam(req, "limit", fallback, 1, 1000); }

// Keeps the stored order. Anything but an array, such as a missing list, gives an empty result
// instead of an error.
json itemsOf(const json& array, int limit, const std::function<bool(const json&)>& keep) {
    json items = json::array();
    if (!array.is_array()) return items;
    for (const auto& item : array) {
        // The limit counts kept items, not examined ones: with limit 2 and a filter that matches
        // the 1st, 5th and 9th item, the 1st and 5th are returned.
        if (static_cast<int>(items.size()) >= limit) break;
        // An empty std::function tests false, so leaving out the filter keeps everything.
        if (!keep || keep(item)) items.push_back(item);
    }
    return items;
}

namespace {

// Applies to the override, the whole fleet and a rooted search alike; a graph that is cut here
// says so in its reply.
constexpr size_t maxGraphNodes = 2000;

// An entity carries only its type, so the domain comes from the ontology entry of that name. An
// unknown type gives an empty domain.
std::string domainOf(FleetState& s, const std::string& type) {
    if (auto* t = findBy(s.entityTypes, "name", type)) return text(*t, "domain");
    return {};
}

}  // namespace

// Collects the nodes first, from one of three sources, then the edges between them. The nodes are
// held as pointers into the state and copied only at the end, so the state must not change during
// the call.
json graphView(Fleet& fleet, const json* root, int depth, bool includeStatus) {
    auto& s = fleet.state();
    std::vector<const json*> nodes;
    std::set<std::string> inGraph;
    bool truncated = false;
    // An override wins over everything else: root and depth then have no effect.
    if (s.graphOverride.is_object()) {
        // Cut like the fleet's own graph, so a generated one can be too large as well.
        for (const auto& n : s.graphOverride["nodes"]) {
            // Tested before adding, so exactly 2000 nodes count as complete and only a 2001st sets
            // the flag.
            if (nodes.size() >= maxGraphNodes) {
                truncated = true;
                break;
            }
            nodes.push_back(&n);
            inGraph.insert(text(n, "slug"));
        }
    } else if (!root) {
        for (const auto& e : s.entities) {
            if (nodes.size() >= maxGraphNodes) {
                truncated = true;
                break;
            }
            nodes.push_back(&e);
            inGraph.insert(text(e, "slug"));
        }
    } else {
        // Breadth first from the root, each entry with its distance, so that an entity is first
        // met by a shortest path and the depth limit holds for it.
        std::deque<std::pair<std::string, int>> queue{{text(*root, "slug"), 0}};
        inGraph.insert(text(*root, "slug"));
        nodes.push_back(root);
        while (!queue.empty()) {
            auto [slug, d] = queue.front();
            queue.pop_front();
            // Entities at the limit stay in the graph but are not expanded: depth 1 gives the root
            // and its direct neighbours.
            if (d >= depth) continue;
            for (const auto& edge : s.relationships) {
                auto src = text(edge, "source"), dst = text(edge, "target");
                // Takes the opposite end of an edge whichever way it points. An edge that does not
                // touch this slug leaves the name empty, and an edge from an entity to itself
                // gives a slug that is already in the graph; both are skipped below.
                std::string other = src == slug ? dst : dst == slug ? src : std::string{};
                if (other.empty() || inGraph.count(other)) continue;
                auto* e = fleet.entityBySlug(other);
                // A relationship may name a slug that has no entity. It is not added to the set,
                // so its edges are left out below too.
                if (!e) continue;
                // Reached only for a real entity that is not yet in the graph, so the flag is set
                // only when something was left out.
                if (nodes.size() >= maxGraphNodes) {
                    truncated = true;
                    continue;
                }
                // Marked when queued, not when taken out: two entities that share a neighbour
                // would otherwise add it twice.
                inGraph.insert(other);
                nodes.push_back(e);
                queue.emplace_back(other, d + 1);
            }
        }
    }
    json out{{"nodes", json::array()}, {"edges", json::array()}};
    for (const auto* n : nodes) out["nodes"].push_back(*n);
    // Edges come from the same source as the nodes. Both ends must have been kept, so cutting the
    // nodes leaves no loose edge from this list.
    const json& relations = s.graphOverride.is_object() ? s.graphOverride["edges"] : s.relationships;
    for (const auto& edge : relations)
        if (inGraph.count(text(edge, "source")) && inGraph.count(text(edge, "target")))
            out["edges"].push_back(
                {{"source", text(edge, "source")}, {"target", text(edge, "target")}, {"type", text(edge, "type")}});
    // These are copied as stored, without the test of both ends, so they appear whatever root and
    // depth select.
    for (const auto& edge : s.extraEdges) out["edges"].push_back(edge);
    if (includeStatus) {
        json health = json::object();
        // Keyed by entity id, while the edges name slugs. Entities without a health value are left
        // out.
        for (const auto* n : nodes)
            if (auto h = text(*n, "health"); !h.empty()) health[text(*n, "id")] = h;
        out["health"] = health;
    }
    // The key is present only when nodes were left out; readers must take its absence as a
    // complete graph.
    if (truncated) out["truncated"] = true;
    return out;
}

// Finds what is affected when the target fails by following dependencies backwards. If a service
// runs_on a vm and the vm is hosted_on a host, the host gives itself at depth 0, the vm at 1 and
// the service at 2.
json blastRadius(Fleet& fleet, const json& target) {
    // "source depends on target" relations; documentation, monitoring and task links carry no dependency.
    static const std::set<std::string> dependency{"runs_on",      "depends_on",   "hosted_on",         "stored_on",
                                                  "connected_to", "member_of",    "served_by",         "powered_by",
                                                  "composed_of",  "resolves_via", "authenticates_with"};
    auto& s = fleet.state();
    json items = json::array();
    // Starts with the target itself, so a cycle of dependencies neither lists it again nor keeps
    // the search going.
    std::set<std::string> seen{text(target, "slug")};
    std::deque<std::pair<std::string, int>> queue{{text(target, "slug"), 0}};
    items.push_back({{"depth", 0}, {"entity", target}});
    // The size is tested between queue entries, not within one, so the dependents of the last
    // expanded entity can take the list past 500.
    while (!queue.empty() && items.size() < 500) {
        auto [slug, d] = queue.front();
        queue.pop_front();
        for (const auto& edge : s.relationships) {
            // Only edges that point at the current entity count; what it depends on itself is not
            // affected by its failure.
            if (text(edge, "target") != slug || !dependency.count(text(edge, "type"))) continue;
            auto src = text(edge, "source");
            if (seen.count(src)) continue;
            auto* e = fleet.entityBySlug(src);
            if (!e) continue;
            seen.insert(src);
            items.push_back({{"depth", d + 1}, {"entity", *e}});
            queue.emplace_back(src, d + 1);
        }
    }
    return items;
}

namespace {

// Knowledge record in its recent form.
json recentForm(const json& k) {
    json out = json::object();
    // Absent fields stay absent instead of becoming null. The test is also needed because reading
    // a missing key of a const json with [] is not allowed.
    for (auto key : {"slug", "title", "kind", "agent_authored", "tags", "updated_at"})
        if (k.contains(key)) out[key] = k[key];
    return out;
}

// Returns an HTML excerpt around the earliest match with the matched words in bold, or an empty
// string without a match. The words must already be in lower case. Positions found in the
// lower-case copy are used on the original, so both must have the same byte layout.
std::string snippetFor(const std::string& content, const std::vector<std::string>& words) {
    auto lc = lower(content);
    size_t hit = std::string::npos;
    for (const auto& w : words)
        if (auto p = lc.find(w); p != std::string::npos) hit = std::min(hit, p);
    if (hit == std::string::npos) return {};
    // A hit at byte 100 starts the excerpt at byte 40, one at byte 30 starts it at 0. The loop
    // then steps back over UTF-8 continuation bytes (10xxxxxx) so that no character is split.
    size_t start = hit > 60 ? hit - 60 : 0;
    while (start > 0 && (static_cast<unsigned char>(content[start]) & 0xC0) == 0x80) --start;
    // Moves forward to the next character boundary for the same reason, so the excerpt can be a
    // few bytes longer than planned.
    size_t end = std::min(content.size(), hit + 120);
    while (end < content.size() && (static_cast<unsigned char>(content[end]) & 0xC0) == 0x80) ++end;
    std::string excerpt = content.substr(start, end - start), lex = lower(excerpt), out;
    for (size_t i = 0; i < excerpt.size();) {
        bool matched = false;
        for (const auto& w : words) {
            // The first matching word in query order wins: for "log login" the text "login" gets
            // only "log" in bold. An empty word would match without moving on and loop forever,
            // hence the test.
            if (!w.empty() && lex.compare(i, w.size(), w) == 0) {
                out += "<b>" + htmlEscape(excerpt.substr(i, w.size())) + "</b>";
                i += w.size();
                matched = true;
                break;
            }
        }
        // Text outside the matches is escaped as well, so record content cannot add markup of its
        // own beside the bold tags.
        if (!matched) out += htmlEscape(excerpt.substr(i++, 1));
    }
    return (start > 0 ? "…" : "") + out + (end < content.size() ? "…" : "");
}

}  // namespace

// One matching word is enough for a hit. Hits come in stored order without ranking, so the limit
// keeps the first ones, not the best ones.
json knowledgeSearch(FleetState& s, const std::string& q, int limit) {
    std::vector<std::string> words;
    std::string w;
    // The added space ends the last word, which would otherwise never be stored.
    for (char c : lower(q) + " ") {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!w.empty()) words.push_back(w), w.clear();
        } else {
            w += c;
        }
    }
    json items = json::array();
    for (const auto& k : s.knowledge) {
        if (static_cast<int>(items.size()) >= limit) break;
        auto title = lower(text(k, "title")), content = text(k, "content"), lc = lower(content);
        bool inTitle = false, inContent = false;
        for (const auto& word : words) {
            // A word found in the slug counts as a title match.
            inTitle = inTitle || title.find(word) != std::string::npos ||
                      lower(text(k, "slug")).find(word) != std::string::npos;
            inContent = inContent || lc.find(word) != std::string::npos;
        }
        if (!inTitle && !inContent) continue;
        json item{{"slug", text(k, "slug")}, {"title", text(k, "title")}, {"type", text(k, "kind")}};
        // A record that matched by title or slug alone has no snippet key.
        if (inContent) item["snippet"] = snippetFor(content, words);
        if (k.contains("linked_entities")) item["linked_entities"] = k["linked_entities"];
        if (k.contains("source")) item["source"] = k["source"];
        items.push_back(item);
    }
    return items;
}

// Returns nullopt when the path belongs to no route here, so that handleApi can try the next
// group; an error reply ends the search.
std::optional<Reply> inventoryRoute(App& app, const Request& req) {
    const auto& seg = req.segments;  // "api", "v1", ...
    auto& fleet = app.fleet;
    auto n = seg.size();
    // The length test comes first so that short paths do not read past the segments. Longer paths
    // match too, so routes also check n.
    auto r = [&](std::string_view a) { return n >= 3 && seg[2] == a; };

    if (n == 4 && r("dashboard") && seg[3] == "summary") {
        if (!is(req, "GET")) return methodNotAllowed();
        if (auto bad = onlyParams(req, {})) return bad;
        auto lock = fleet.lock();
        return jsonReply(fleet.summary());
    }
    if (r("entities")) {
        if (n == 3) {
            if (!is(req, "GET")) return methodNotAllowed();
            if (auto bad = onlyParams(req, {"type", "domain", "limit"})) return bad;
            auto type = req.param("type"), domain = req.param("domain");
            // The two negations are equal when both parameters are given or both are missing.
            if (!type == !domain) return errorReply(400, "give exactly one of type and domain");
            auto limit = limitOf(req, 200);
            if (auto* e = std::get_if<Reply>(&limit)) return *e;
            auto lock = fleet.lock();
            auto& s = fleet.state();
            return jsonReply({{"items", itemsOf(s.entities, std::get<int>(limit), [&](const json& e) {
                                   return type ? text(e, "type") == *type : domainOf(s, text(e, "type")) == *domain;
                               })}});
        }
        // The slug is one percent-encoded segment: a '/' inside it arrives as %2F.
        bool radius = n == 5 && seg[4] == "blast-radius";
        if (n != 4 && !radius) return errorReply(404, "not found");
        const std::string& slug = seg[3];
        if (!is(req, "GET")) return methodNotAllowed();
        if (auto bad = onlyParams(req, {})) return bad;
        // Held until the reply is built, because the entity pointer leads into the shared state.
        auto lock = fleet.lock();
        auto* e = fleet.entityBySlug(slug);
        if (!e) return errorReply(404, "no entity with slug " + slug);
        if (radius) return jsonReply({{"items", blastRadius(fleet, *e)}});
        return jsonReply(*e);
    }
    if (n == 3 && r("ontology")) {
        if (!is(req, "GET")) return methodNotAllowed();
        if (auto bad = onlyParams(req, {})) return bad;
        auto lock = fleet.lock();
        return jsonReply({{"entity_types", fleet.state().entityTypes}});
    }
    if (n == 3 && r("graph")) {
        if (!is(req, "GET")) return methodNotAllowed();
        if (auto bad = onlyParams(req, {"root", "depth", "include"})) return bad;
        auto depth = intParam(req, "depth", 1, 1, 6);
        if (auto* e = std::get_if<Reply>(&depth)) return *e;
        auto include = req.param("include");
        if (include && *include != "status") return errorReply(400, "include must be status");
        auto lock = fleet.lock();
        // A null root stands for the whole fleet; a missing and an empty parameter both mean that.
        const json* root = nullptr;
        if (auto key = req.param("root"); key && !key->empty()) {
            root = fleet.entityBySlugOrId(*key);
            if (!root) return errorReply(404, "no entity " + *key);
        }
        return jsonReply(graphView(fleet, root, std::get<int>(depth), include.has_value()));
    }
    // Entity-scoped lists: metrics, stored events, checks, agent activity, audit.
    if (n == 3 && (r("metrics") || r("events") || r("checks") || r("agent-activity") || r("audit"))) {
        if (!is(req, "GET")) return methodNotAllowed();
        bool metrics = r("metrics"), checks = r("checks");
        // Serves as both the query parameter and the record field to compare: checks are found by
        // the slug in target, the other lists by entity_id.
        auto key = checks ? "target" : "entity_id";
        if (auto bad = metrics ? onlyParams(req, {"entity_id", "rollup"}) : onlyParams(req, {key, "limit"})) return bad;
        auto value = req.param(key);
        if (!value || value->empty()) return errorReply(400, std::string(key) + " is required");
        if (metrics) {
            auto rollup = req.param("rollup").value_or("auto");
            static const std::set<std::string> rollups{"auto", "raw", "1m", "5m", "15m", "1h"};
            if (!rollups.count(rollup)) return errorReply(400, "unknown rollup " + rollup);
        }
        auto limit = limitOf(req, 50);
        if (auto* e = std::get_if<Reply>(&limit)) return *e;
        auto lock = fleet.lock();
        auto& s = fleet.state();
        if (!(checks ? fleet.entityBySlug(*value) : fleet.entityById(*value)))
            return errorReply(404, "no entity " + *value);
        // The last arm stands for agent-activity, so another list admitted by the condition above
        // needs its own arm here.
        const json& list = metrics       ? s.metrics
                           : r("events") ? s.events
                           : checks      ? s.checks
                           : r("audit")  ? s.audit
                                         : s.activity;
        // Metrics accept no limit parameter, so the fixed 1000 applies instead of the default of
        // 50.
        return jsonReply({{"items", itemsOf(list, metrics ? 1000 : std::get<int>(limit),
                                            [&](const json& x) { return text(x, key) == *value; })}});
    }
    if (r("knowledge")) {
        if (!is(req, "GET")) return methodNotAllowed();
        auto lock = fleet.lock();
        auto& s = fleet.state();
        if (n == 4 && seg[3] == "recent") {
            if (auto bad = onlyParams(req, {"source"})) return bad;
            auto source = req.param("source");
            json items = json::array(), byKind = json::object();
            int total = 0, agent = 0, recent = 0;
            auto weekAgo = Clock::now() - std::chrono::days(7);
            for (const auto& k : s.knowledge) {
                // The filter comes before the counting, so the statistics describe the chosen
                // source only.
                if (source && text(k, "source") != *source) continue;
                ++total;
                agent += k.value("agent_authored", false) ? 1 : 0;
                auto kind = text(k, "kind");
                if (!kind.empty()) byKind[kind] = byKind.value(kind, 0) + 1;
                // A record whose time cannot be parsed still counts in the total but not as
                // recent.
                if (auto t = parseIsoTime(text(k, "updated_at")); t && *t >= weekAgo) ++recent;
                // Only the list is capped: 120 matching records give a total of 120 and 50 items.
                if (items.size() < 50) items.push_back(recentForm(k));
            }
            return jsonReply(
                {{"stats", {{"total", total}, {"by_kind", byKind}, {"agent_authored", agent}, {"last_7d", recent}}},
                 {"items", items}});
        }
        if (n == 4 && seg[3] == "search") {
            if (auto bad = onlyParams(req, {"q", "limit"})) return bad;
            auto q = req.param("q");
            if (!q || q->find_first_not_of(" \t") == std::string::npos) return errorReply(400, "q is required");
            auto limit = limitOf(req, 50);
            if (auto* e = std::get_if<Reply>(&limit)) return *e;
            return jsonReply({{"items", knowledgeSearch(s, *q, std::get<int>(limit))}});
        }
        if (n == 5 && seg[3] == "content") {
            if (auto bad = onlyParams(req, {})) return bad;
            auto* k = findBy(s.knowledge, "id", seg[4]);
            if (!k) return errorReply(404, "no knowledge " + seg[4]);
            return jsonReply({{"content", text(*k, "content")}});
        }
        // Must stay after recent and search, since it takes any fourth segment as an entity id.
        if (n == 4) {
            if (auto bad = onlyParams(req, {})) return bad;
            auto* e = fleet.entityById(seg[3]);
            if (!e) return errorReply(404, "no entity " + seg[3]);
            auto slug = text(*e, "slug");
            json items = json::array();
            for (const auto& k : s.knowledge) {
                auto links = k.value("linked_entities", json::array());
                // Records link to entities by slug, which is why the id from the path was
                // translated first.
                if (!links.is_array() || std::find(links.begin(), links.end(), json(slug)) == links.end()) continue;
                items.push_back({{"id", text(k, "id")}, {"type", text(k, "kind")}, {"title", text(k, "title")}});
            }
            return jsonReply({{"items", items}});
        }
        return errorReply(404, "not found");
    }
    if ((n == 4 && r("learning") && (seg[3] == "timeline" || seg[3] == "trend")) ||
        (n == 3 && (r("patterns") || r("skills")))) {
        if (!is(req, "GET")) return methodNotAllowed();
        if (auto bad = onlyParams(req, {})) return bad;
        auto lock = fleet.lock();
        auto& s = fleet.state();
        const json& list = r("patterns")          ? s.patterns
                           : r("skills")          ? s.skills
                           : seg[3] == "timeline" ? s.timeline
                                                  : s.trend;
        return jsonReply({{"items", list}});
    }
    return std::nullopt;
}

}  // namespace sim
