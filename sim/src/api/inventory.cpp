// Inventory: the summary, entities and their relations, checks, metrics and the entity-scoped lists.
#include <deque>
#include <set>

#include "api/areas.h"
#include "fleet/graph.h"
#include "util.h"

namespace sim {

json itemsOf(const json& array, int limit, const std::function<bool(const json&)>& keep) {
    json items = json::array();
    if (!array.is_array()) return items;
    for (const auto& item : array) {
        if (static_cast<int>(items.size()) >= limit) break;
        if (!keep || keep(item)) items.push_back(item);
    }
    return items;
}

namespace {

std::string domainOf(FleetState& s, const std::string& type) {
    if (auto* t = findBy(s.entityTypes, "name", type)) return text(*t, "domain");
    return {};
}

Result<Reply> summary(Call& c) {
    return c.app.fleet().with([](FleetState& s) { return jsonReply(s.summary()); });
}

Result<Reply> listEntities(Call& c) {
    auto type = c.query("type"), domain = c.query("domain");
    if (!type == !domain) return fail(ErrorCode::BadRequest, "give exactly one of type and domain");
    return c.app.fleet().with([&](FleetState& s) {
        return jsonReply({{"items", itemsOf(s.entities, c.number("limit"), [&](const json& e) {
                               return type ? text(e, "type") == *type : domainOf(s, text(e, "type")) == *domain;
                           })}});
    });
}

// The slug is one percent-encoded segment: a '/' inside it arrives as %2F.
Result<Reply> getEntity(Call& c) {
    const auto& slug = c.param("slug");
    return c.app.fleet().with([&](FleetState& s) -> Result<Reply> {
        auto* e = s.entityBySlug(slug);
        if (!e) return fail(ErrorCode::NotFound, "no entity with slug " + slug);
        return jsonReply(*e);
    });
}

Result<Reply> getBlastRadius(Call& c) {
    const auto& slug = c.param("slug");
    return c.app.fleet().with([&](FleetState& s) -> Result<Reply> {
        auto* e = s.entityBySlug(slug);
        if (!e) return fail(ErrorCode::NotFound, "no entity with slug " + slug);
        return jsonReply({{"items", blastRadius(s, *e)}});
    });
}

Result<Reply> ontology(Call& c) {
    return c.app.fleet().with([](FleetState& s) { return jsonReply({{"entity_types", s.entityTypes}}); });
}

Result<Reply> graph(Call& c) {
    auto key = c.query("root");
    return c.app.fleet().with([&](FleetState& s) -> Result<Reply> {
        const json* root = nullptr;
        if (key && !key->empty()) {
            root = s.entityBySlugOrId(*key);
            if (!root) return fail(ErrorCode::NotFound, "no entity " + *key);
        }
        return jsonReply(graphView(s, root, c.number("depth"), c.query("include").has_value()));
    });
}

using Lookup = json* (FleetState::*)(std::string_view);

// An entity-scoped list: the records of `list` whose `key` names the entity given in that query parameter.
Result<Reply> entityList(Call& c, json FleetState::*list, const char* key, Lookup lookup, int limit) {
    auto value = *c.query(key);
    return c.app.fleet().with([&](FleetState& s) -> Result<Reply> {
        if (!(s.*lookup)(value)) return fail(ErrorCode::NotFound, "no entity " + value);
        return jsonReply({{"items", itemsOf(s.*list, limit, [&](const json& x) { return text(x, key) == value; })}});
    });
}

Result<Reply> metrics(Call& c) {
    return entityList(c, &FleetState::metrics, "entity_id", &FleetState::entityById, 1000);
}
Result<Reply> entityEvents(Call& c) {
    return entityList(c, &FleetState::events, "entity_id", &FleetState::entityById, c.number("limit"));
}
Result<Reply> checks(Call& c) {
    return entityList(c, &FleetState::checks, "target", &FleetState::entityBySlug, c.number("limit"));
}
Result<Reply> agentActivity(Call& c) {
    return entityList(c, &FleetState::activity, "entity_id", &FleetState::entityById, c.number("limit"));
}
Result<Reply> audit(Call& c) {
    return entityList(c, &FleetState::audit, "entity_id", &FleetState::entityById, c.number("limit"));
}

std::string etag(long long version) { return "\"" + std::to_string(version) + "\""; }

Result<Reply> updateCheck(Call& c) {
    const auto& body = c.body;
    if (body.empty()) return fail(ErrorCode::BadRequest, "nothing to change");
    if (body.contains("enabled") && !body["enabled"].is_boolean())
        return fail(ErrorCode::BadRequest, "enabled must be a boolean");
    if (body.contains("interval_s") &&
        (!body["interval_s"].is_number_integer() || body["interval_s"].get<long long>() < 5 ||
         body["interval_s"].get<long long>() > 86400))
        return fail(ErrorCode::BadRequest, "interval_s must be a whole number of seconds from 5 to 86400");
    const auto& id = c.param("id");
    return c.app.fleet().with([&](FleetState& s) -> Result<Reply> {
        auto* check = findBy(s.checks, "id", id);
        if (!check) return fail(ErrorCode::NotFound, "no check " + id);
        long long version = check->value("version", 0LL);
        if (c.ifMatch && *c.ifMatch != version) {
            // The current check comes along, so the client can show it and retry with its version.
            Error stale{ErrorCode::PreconditionFailed, "version mismatch", {{"version", version}, {"check", *check}}};
            stale.headers.emplace_back("ETag", etag(version));
            return fail(std::move(stale));
        }
        for (const auto& [k, v] : body.items()) (*check)[k] = v;
        (*check)["version"] = version + 1;
        json data{
            {"id", text(*check, "id")}, {"slug", text(*check, "slug")}, {"type", "check"}, {"version", version + 1}};
        for (const auto& [k, v] : body.items()) data[k] = v;
        c.app.bus().publish("entity.updated", data);
        auto r = jsonReply(*check);
        r.headers.emplace_back("ETag", etag(version + 1));
        return r;
    });
}

}  // namespace

const Area& inventoryArea() {
    static const Area area{
        "inventory",
        Auth::Bearer,
        {
            {"GET", "/api/v1/dashboard/summary", summary},
            {"GET", "/api/v1/entities", listEntities, {Param::text("type"), Param::text("domain"), Param::limit(200)}},
            {"GET", "/api/v1/entities/{slug}", getEntity},
            {"GET", "/api/v1/entities/{slug}/blast-radius", getBlastRadius},
            {"GET", "/api/v1/ontology", ontology},
            {"GET",
             "/api/v1/graph",
             graph,
             {Param::text("root"), Param::number("depth", 1, 1, 6), Param::oneOf("include", {"status"})}},
            {"GET",
             "/api/v1/metrics",
             metrics,
             {Param::required("entity_id"), Param::oneOf("rollup", {"auto", "raw", "1m", "5m", "15m", "1h"})}},
            {"GET", "/api/v1/events", entityEvents, {Param::required("entity_id"), Param::limit(50)}},
            {"GET", "/api/v1/checks", checks, {Param::required("target"), Param::limit(50)}},
            {.method = "PATCH",
             .pattern = "/api/v1/checks/{id}",
             .handler = updateCheck,
             .body = Body::object({"enabled", "interval_s"}),
             .ifMatch = true},
            {"GET", "/api/v1/agent-activity", agentActivity, {Param::required("entity_id"), Param::limit(50)}},
            {"GET", "/api/v1/audit", audit, {Param::required("entity_id"), Param::limit(50)}},
        },
    };
    return area;
}

}  // namespace sim
