/*
 * Answers questions about the simulated fleet by scanning the in-memory lists of a FleetState and
 * copying chosen fields into new JSON; it also picks slugs out of free text. The tool functions
 * keep nothing between calls and do not call one another, sharing only the small filter that hides
 * tasks and executions. Scans follow the fleet's own order, so where a cap applies the first
 * matches win; changeHistory instead sorts before it cuts. An unknown slug gives nullopt from
 * getEntity and an empty array from the other lookups.
 */
#include <algorithm>
#include <regex>

#include "api/operations.h"
#include "fleet/graph.h"
#include "util.h"
#include "velis/velis.h"

namespace sim {

// The last character of a name must be a lowercase letter, digit or underscore, so punctuation
// after a slug stays out: "restart service:nginx." yields "service:nginx". Repeated slugs are
// returned again each time. The regex is static so that it is compiled once, not on each call.
std::vector<std::string> findSlugs(const std::string& text) {
    static const std::regex slug(R"(\b[a-z][a-z-]*:[a-z0-9._/-]*[a-z0-9_](?::[a-z0-9._/-]*[a-z0-9_])*)");
    std::vector<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), slug), end; it != end; ++it) out.push_back(it->str());
    return out;
}

namespace tools {

namespace {

// Tasks and executions sit in the same entity list as hosts and services, so listings of the fleet
// itself have to filter them out.
bool inventory(const json& entity) {
    auto type = text(entity, "type");
    return type != "task" && type != "execution";
}

}  // namespace

// Takes an id as well as a slug, unlike the other lookups here. The result is a copy, so adding
// last_check beside last_check_at leaves the fleet's record unchanged.
std::optional<json> getEntity(FleetState& fleet, const std::string& slug) {
    auto* entity = fleet.entityBySlugOrId(slug);
    if (!entity) return std::nullopt;
    json out = *entity;
    if (entity->contains("last_check_at")) out["last_check"] = (*entity)["last_check_at"];
    return out;
}

json healthSummary(FleetState& fleet) {
    json items = json::array();
    for (const auto& entity : fleet.entities)
        if (inventory(entity) && entity.contains("health"))
            items.push_back(
                {{"slug", text(entity, "slug")}, {"type", text(entity, "type")}, {"health", entity["health"]}});
    return items;
}

json listLxcs(FleetState& fleet) {
    json items = json::array();
    for (const auto& entity : fleet.entities) {
        if (text(entity, "type") != "lxc") continue;
        // The default only covers a missing key; a stored value of another type comes back as it
        // is, hence the is_object checks before indexing by name.
        auto attrs = entity.value("attributes", json::object());
        json row{{"slug", text(entity, "slug")}, {"name", text(entity, "name")}};
        row["pve_id"] = attrs.is_object() && attrs.contains("pve_id") ? attrs["pve_id"] : json();
        row["lan_ip"] = attrs.is_object() && attrs.contains("lan_ip") ? attrs["lan_ip"] : json();
        // The entity is const here, and nlohmann's operator[] needs the key to exist on a const
        // object. A missing health becomes null, so every row has the same keys.
        row["health"] = entity.contains("health") ? entity["health"] : json();
        items.push_back(row);
    }
    return items;
}

json listEntities(FleetState& fleet, const std::string& type) {
    json items = json::array();
    for (const auto& entity : fleet.entities) {
        // An empty type means no type filter. Asking for "task" still gives nothing, because the
        // inventory filter applies first.
        if (!inventory(entity) || (!type.empty() && text(entity, "type") != type)) continue;
        items.push_back({{"slug", text(entity, "slug")},
                         {"name", text(entity, "name")},
                         {"type", text(entity, "type")},
                         {"health", entity.contains("health") ? entity["health"] : json()},
                         {"state", entity.contains("state") ? entity["state"] : json()}});
        if (items.size() >= 100) break;
    }
    return items;
}

// A note matches when at least one query word occurs in its title, slug or content, ignoring case
// and also inside longer words. There is no ranking: the first eight matching notes are returned.
json searchKnowledge(FleetState& fleet, const std::string& query) {
    json items = json::array();
    auto words = lower(query);
    for (const auto& note : fleet.knowledge) {
        auto hay = lower(text(note, "title") + " " + text(note, "slug") + " " + text(note, "content"));
        bool hit = false;
        std::string pending;
        // The added space flushes the last word. For "restart of nginx" the words "restart" and
        // "nginx" are looked up, while "of" is too short to count.
        for (char character : words + " ") {
            if (std::isspace(static_cast<unsigned char>(character))) {
                if (pending.size() > 2 && hay.find(pending) != std::string::npos) hit = true;
                pending.clear();
            } else {
                pending += character;
            }
        }
        if (!hit) continue;
        auto content = text(note, "content");
        std::string snippet;
        for (char character : content.substr(0, 160)) snippet += character == '\n' ? ' ' : character;
        items.push_back({{"slug", text(note, "slug")},
                         {"title", text(note, "title")},
                         {"snippet", snippet},
                         {"source", text(note, "source")}});
        if (items.size() >= 8) break;
    }
    return items;
}

json blastRadius(FleetState& fleet, const std::string& slug) {
    json items = json::array();
    auto* entity = fleet.entityBySlug(slug);
    if (!entity) return items;
    // The sim:: qualifier selects the graph walk, not this function of the same name. The start
    // entity comes back at depth 0 and is dropped, leaving only what it affects.
    for (const auto& item : sim::blastRadius(fleet, *entity))
        if (item["depth"].get<int>() > 0)
            items.push_back({{"slug", text(item["entity"], "slug")}, {"depth", item["depth"]}});
    return items;
}

json changeHistory(FleetState& fleet, const std::string& slug) {
    json items = json::array();
    auto* entity = fleet.entityBySlug(slug);
    if (!entity) return items;
    auto id = text(*entity, "id");
    // Audit entries and agent activity alike: when, what, who did it, and what else the record tells.
    using Keys = std::initializer_list<std::pair<const char*, const char*>>;
    // Optional fields are copied only when the record has them, under the second name of the pair:
    // actor_id becomes actor_label.
    auto collect = [&](const json& list, const char* actionKey, const char* actorKey, Keys optional) {
        for (const auto& record : list) {
            if (text(record, "entity_id") != id) continue;
            json row{{"timestamp", text(record, "ts")}, {"action", text(record, actionKey)}};
            row[actorKey] = text(record, actorKey);
            for (auto [from, to] : optional)
                if (record.contains(from)) row[to] = record[from];
            items.push_back(std::move(row));
        }
    };
    collect(fleet.audit, "action", "actor_type", Keys{{"actor_id", "actor_label"}});
    collect(fleet.activity, "activity_type", "agent_id", Keys{{"tool_name", "tool_name"}, {"success", "success"}});
    // Timestamps are compared as text, newest first, which is time order only while both sources
    // write them in one sortable format. Sorting must precede the cut to 20, since activity is
    // appended after audit.
    std::sort(items.begin(), items.end(), [](const json& record, const json& other) {
        return text(record, "timestamp") > text(other, "timestamp");
    });
    if (items.size() > 20) items.erase(items.begin() + 20, items.end());
    return items;
}

json stateSnapshot(FleetState& fleet) {
    json items = json::array();
    for (const auto& entity : fleet.entities)
        if (inventory(entity)) {
            // Here a missing health leaves the key out, whereas healthSummary skips the entity and
            // listEntities writes null.
            json row{{"slug", text(entity, "slug")}, {"type", text(entity, "type")}};
            if (entity.contains("health")) row["health"] = entity["health"];
            items.push_back(row);
        }
    return items;
}

json queryMetrics(FleetState& fleet, const std::string& slug, const std::string& metric) {
    json items = json::array();
    auto* entity = fleet.entityBySlug(slug);
    if (!entity) return items;
    auto id = text(*entity, "id");
    // The named metric when the entity has it, otherwise its first one.
    const json* chosen = nullptr;
    for (const auto& series : fleet.metrics) {
        if (text(series, "entity_id") != id) continue;
        // The first series is the fallback; a later one replaces it only if it contains the wanted
        // text and the current choice does not. For "cpu" among "mem", "cpu_user" and
        // "cpu_system", "cpu_user" is chosen and kept.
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
        // With 30 samples this reads indexes 18 to 29. Samples without a number are skipped and
        // not made up from older ones, so fewer than twelve rows may result.
        for (size_t index = from; index < samples.size(); ++index) {
            const auto& smp = samples[index];
            // A numeric value wins; otherwise the bucket's avg is used, so raw samples and
            // rolled-up ones both work.
            json value = smp.contains("value") && smp["value"].is_number() ? smp["value"] : smp.value("avg", json());
            if (!value.is_number()) continue;
            double number = value.get<double>();
            items.push_back({{"bucket", text(smp, "ts")},
                             {"metric", name},
                             {"avg", number},
                             {"min", smp.value("min", number * 0.9)},
                             {"max", smp.value("max", number * 1.1)}});
        }
        break;
    }
    return items;
}

}  // namespace tools
}  // namespace sim
