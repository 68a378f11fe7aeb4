#include <algorithm>
#include <regex>

#include "api/operations.h"
#include "fleet/graph.h"
#include "util.h"
#include "velis/velis.h"

namespace sim {

std::vector<std::string> findSlugs(const std::string& text) {
    static const std::regex slug(R"(\b[a-z][a-z-]*:[a-z0-9._/-]*[a-z0-9_](?::[a-z0-9._/-]*[a-z0-9_])*)");
    std::vector<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), slug), end; it != end; ++it) out.push_back(it->str());
    return out;
}

namespace tools {

namespace {

bool inventory(const json& e) {
    auto type = text(e, "type");
    return type != "task" && type != "execution";
}

}  // namespace

std::optional<json> getEntity(FleetState& s, const std::string& slug) {
    auto* e = s.entityBySlugOrId(slug);
    if (!e) return std::nullopt;
    json out = *e;
    if (e->contains("last_check_at")) out["last_check"] = (*e)["last_check_at"];
    return out;
}

json healthSummary(FleetState& s) {
    json items = json::array();
    for (const auto& e : s.entities)
        if (inventory(e) && e.contains("health"))
            items.push_back({{"slug", text(e, "slug")}, {"type", text(e, "type")}, {"health", e["health"]}});
    return items;
}

json listLxcs(FleetState& s) {
    json items = json::array();
    for (const auto& e : s.entities) {
        if (text(e, "type") != "lxc") continue;
        auto attrs = e.value("attributes", json::object());
        json row{{"slug", text(e, "slug")}, {"name", text(e, "name")}};
        row["pve_id"] = attrs.is_object() && attrs.contains("pve_id") ? attrs["pve_id"] : json();
        row["lan_ip"] = attrs.is_object() && attrs.contains("lan_ip") ? attrs["lan_ip"] : json();
        row["health"] = e.contains("health") ? e["health"] : json();
        items.push_back(row);
    }
    return items;
}

json listEntities(FleetState& s, const std::string& type) {
    json items = json::array();
    for (const auto& e : s.entities) {
        if (!inventory(e) || (!type.empty() && text(e, "type") != type)) continue;
        items.push_back({{"slug", text(e, "slug")},
                         {"name", text(e, "name")},
                         {"type", text(e, "type")},
                         {"health", e.contains("health") ? e["health"] : json()},
                         {"state", e.contains("state") ? e["state"] : json()}});
        if (items.size() >= 100) break;
    }
    return items;
}

json searchKnowledge(FleetState& s, const std::string& query) {
    json items = json::array();
    auto words = lower(query);
    for (const auto& k : s.knowledge) {
        auto hay = lower(text(k, "title") + " " + text(k, "slug") + " " + text(k, "content"));
        bool hit = false;
        std::string w;
        for (char c : words + " ") {
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (w.size() > 2 && hay.find(w) != std::string::npos) hit = true;
                w.clear();
            } else {
                w += c;
            }
        }
        if (!hit) continue;
        auto content = text(k, "content");
        std::string snippet;
        for (char c : content.substr(0, 160)) snippet += c == '\n' ? ' ' : c;
        items.push_back({{"slug", text(k, "slug")},
                         {"title", text(k, "title")},
                         {"snippet", snippet},
                         {"source", text(k, "source")}});
        if (items.size() >= 8) break;
    }
    return items;
}

json blastRadius(FleetState& s, const std::string& slug) {
    json items = json::array();
    auto* e = s.entityBySlug(slug);
    if (!e) return items;
    for (const auto& item : sim::blastRadius(s, *e))
        if (item["depth"].get<int>() > 0)
            items.push_back({{"slug", text(item["entity"], "slug")}, {"depth", item["depth"]}});
    return items;
}

json changeHistory(FleetState& s, const std::string& slug) {
    json items = json::array();
    auto* e = s.entityBySlug(slug);
    if (!e) return items;
    auto id = text(*e, "id");
    for (const auto& a : s.audit)
        if (text(a, "entity_id") == id) {
            json row{
                {"timestamp", text(a, "ts")}, {"action", text(a, "action")}, {"actor_type", text(a, "actor_type")}};
            if (a.contains("actor_id")) row["actor_label"] = a["actor_id"];
            items.push_back(row);
        }
    for (const auto& a : s.activity)
        if (text(a, "entity_id") == id) {
            json row{
                {"timestamp", text(a, "ts")}, {"action", text(a, "activity_type")}, {"agent_id", text(a, "agent_id")}};
            if (a.contains("tool_name")) row["tool_name"] = a["tool_name"];
            if (a.contains("success")) row["success"] = a["success"];
            items.push_back(row);
        }
    std::sort(items.begin(), items.end(),
              [](const json& a, const json& b) { return text(a, "timestamp") > text(b, "timestamp"); });
    if (items.size() > 20) items.erase(items.begin() + 20, items.end());
    return items;
}

json stateSnapshot(FleetState& s) {
    json items = json::array();
    for (const auto& e : s.entities)
        if (inventory(e)) {
            json row{{"slug", text(e, "slug")}, {"type", text(e, "type")}};
            if (e.contains("health")) row["health"] = e["health"];
            items.push_back(row);
        }
    return items;
}

json queryMetrics(FleetState& s, const std::string& slug, const std::string& metric) {
    json items = json::array();
    auto* e = s.entityBySlug(slug);
    if (!e) return items;
    auto id = text(*e, "id");
    // The named metric when the entity has it, otherwise its first one.
    const json* chosen = nullptr;
    for (const auto& series : s.metrics) {
        if (text(series, "entity_id") != id) continue;
        if (!chosen || (!metric.empty() && text(series, "metric").find(metric) != std::string::npos &&
                        text(*chosen, "metric").find(metric) == std::string::npos))
            chosen = &series;
    }
    for (const auto& series : chosen ? json::array({*chosen}) : json::array()) {
        auto name = text(series, "metric");
        auto samples = series.value("samples", json::array());
        if (!samples.is_array()) continue;
        // The last dozen buckets, which is what fits a chat card.
        size_t from = samples.size() > 12 ? samples.size() - 12 : 0;
        for (size_t i = from; i < samples.size(); ++i) {
            const auto& smp = samples[i];
            json v = smp.contains("value") && smp["value"].is_number() ? smp["value"] : smp.value("avg", json());
            if (!v.is_number()) continue;
            double x = v.get<double>();
            items.push_back({{"bucket", text(smp, "ts")},
                             {"metric", name},
                             {"avg", x},
                             {"min", smp.value("min", x * 0.9)},
                             {"max", smp.value("max", x * 1.1)}});
        }
        break;
    }
    return items;
}

}  // namespace tools
}  // namespace sim
