// Inventory: the summary, entities and their relations, checks, metrics and the entity-scoped lists.
#include <deque>
#include <set>

#include "api/areas.h"
#include "fleet/graph.h"
#include "util.h"

namespace sim {

// The limit counts accepted elements, not examined ones: with limit 2 and a keep that rejects only
// the first of three, the second and third are returned. The order of the array is preserved and
// the elements are copied.
json itemsOf(const json& array, int limit, const std::function<bool(const json&)>& keep) {
    json items = json::array();
    if (!array.is_array()) return items;
    for (const auto& item : array) {
        // Tested before each element, so a limit of zero or less gives an empty array and keep is
        // not called once the list is full.
        if (static_cast<int>(items.size()) >= limit) break;
        // An empty std::function throws when called, hence the test before the call.
        if (!keep || keep(item)) items.push_back(item);
    }
    return items;
}

namespace {

// An unknown type gives an empty domain, so its entities match no domain that a client names by a
// non-empty value.
std::string domainOf(FleetState& fleet, const std::string& type) {
    if (auto* entityType = findBy(fleet.entityTypes, "name", type)) return text(*entityType, "domain");
    return {};
}

Result<Reply> summary(Call& call) {
    // Read before the fleet state on purpose: a change made in between may show in the summary and
    // again as a later event, which does no harm. In the opposite order, the id could already
    // cover a change that the summary lacks, and a client following on from it would miss that
    // change.
    auto lastEventId = call.app.bus().lastId();
    return call.app.fleet().with([&](FleetState& fleet) { return jsonReply(fleet.summaryAsOf(lastEventId)); });
}

Result<Reply> listEntities(Call& call) {
    auto type = call.query("type"), domain = call.query("domain");
    // The negations turn both optionals into booleans, which are equal when both are given or both
    // are missing. With only type given, false is compared with true and the request passes.
    if (!type == !domain) return fail(ErrorCode::BadRequest, "give exactly one of type and domain");
    return call.app.fleet().with([&](FleetState& fleet) {
        // An entity holds its type but not its domain here, so a domain query looks up the type of
        // each entity examined.
        return jsonReply({{"items", itemsOf(fleet.entities, call.number("limit"), [&](const json& entity) {
                               return type ? text(entity, "type") == *type
                                           : domainOf(fleet, text(entity, "type")) == *domain;
                           })}});
    });
}

// The slug is one percent-encoded segment: a '/' inside it arrives as %2F.
Result<Reply> getEntity(Call& call) {
    const auto& slug = call.param("slug");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        auto* entity = fleet.entityBySlug(slug);
        if (!entity) return fail(ErrorCode::NotFound, "no entity with slug " + slug);
        return jsonReply(*entity);
    });
}

Result<Reply> getBlastRadius(Call& call) {
    const auto& slug = call.param("slug");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        auto* entity = fleet.entityBySlug(slug);
        if (!entity) return fail(ErrorCode::NotFound, "no entity with slug " + slug);
        return jsonReply({{"items", blastRadius(fleet, *entity)}});
    });
}

Result<Reply> ontology(Call& call) {
    return call.app.fleet().with([](FleetState& fleet) { return jsonReply({{"entity_types", fleet.entityTypes}}); });
}

// Returns the graph around one entity, or hands graphView a null root when none is named.
Result<Reply> graph(Call& call) {
    auto key = call.query("root");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        const json* root = nullptr;
        // An empty root parameter counts as no root rather than as an unknown entity.
        if (key && !key->empty()) {
            // Accepts a slug or an id. The pointer leads into the fleet state, so it is set and
            // used within the same with call.
            root = fleet.entityBySlugOrId(*key);
            if (!root) return fail(ErrorCode::NotFound, "no entity " + *key);
        }
        Reply reply;
        // The route allows only the value status for include, so its presence is all that has to
        // be checked.
        reply.body = graphView(fleet, root, call.number("depth"), call.query("include").has_value());
        return reply;
    });
}

using Lookup = json* (FleetState::*)(std::string_view);

// An entity-scoped list: the records of `list` whose `key` names the entity given in that query parameter.
Result<Reply> entityList(Call& call, json FleetState::*list, const char* key, Lookup lookup, int limit) {
    // Dereferenced without a test, which is sound only because the routes leading here declare
    // this parameter as required. A new caller has to do the same.
    auto value = *call.query(key);
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        // key and lookup must agree on what the value is: target holds a slug and goes with
        // entityBySlug, entity_id goes with entityById. The lookup serves only to tell an unknown
        // entity (404) from a known one with an empty list.
        if (!(fleet.*lookup)(value)) return fail(ErrorCode::NotFound, "no entity " + value);
        return jsonReply(
            {{"items", itemsOf(fleet.*list, limit, [&](const json& record) { return text(record, key) == value; })}});
    });
}

Result<Reply> metrics(Call& call) {
    // The route declares no limit parameter, so the number of samples is fixed here.
    return entityList(call, &FleetState::metrics, "entity_id", &FleetState::entityById, 1000);
}
Result<Reply> entityEvents(Call& call) {
    return entityList(call, &FleetState::events, "entity_id", &FleetState::entityById, call.number("limit"));
}
Result<Reply> checks(Call& call) {
    // Checks name their entity by slug, unlike the other lists that go through entityList.
    return entityList(call, &FleetState::checks, "target", &FleetState::entityBySlug, call.number("limit"));
}
Result<Reply> agentActivity(Call& call) {
    return entityList(call, &FleetState::activity, "entity_id", &FleetState::entityById, call.number("limit"));
}
Result<Reply> audit(Call& call) {
    return entityList(call, &FleetState::audit, "entity_id", &FleetState::entityById, call.number("limit"));
}

// The quotes belong to the header value: HTTP defines an entity tag as a quoted string, so version
// 7 is sent as "7".
std::string etag(long long version) { return "\"" + std::to_string(version) + "\""; }

// Changes a check under optimistic locking. The body is validated in full before the fleet is
// entered, so a bad field leaves the check untouched even when the other field is good.
Result<Reply> updateCheck(Call& call) {
    const auto& body = call.body;
    if (body.empty()) return fail(ErrorCode::BadRequest, "nothing to change");
    if (body.contains("enabled") && !body["enabled"].is_boolean())
        return fail(ErrorCode::BadRequest, "enabled must be a boolean");
    // The type test stands before the range tests so that get is not called on a string or null. 5
    // and 86400 are accepted; 60.0 is refused, since JSON parses it as a floating-point number.
    if (body.contains("interval_s") &&
        (!body["interval_s"].is_number_integer() || body["interval_s"].get<long long>() < 5 ||
         body["interval_s"].get<long long>() > 86400))
        return fail(ErrorCode::BadRequest, "interval_s must be a whole number of seconds from 5 to 86400");
    const auto& id = call.param("id");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        auto* check = findBy(fleet.checks, "id", id);
        if (!check) return fail(ErrorCode::NotFound, "no check " + id);
        // A check without a version counts as version 0, so its first change makes it 1.
        long long version = check->value("version", 0LL);
        // The comparison applies only when the client sent If-Match; without it the change goes
        // through whatever the version. With the check at 4 and If-Match at 3, the client gets a
        // 412 that carries version 4.
        if (call.ifMatch && *call.ifMatch != version) {
            // The current check comes along, so the client can show it and retry with its version.
            Error stale{ErrorCode::PreconditionFailed, "version mismatch", {{"version", version}, {"check", *check}}};
            stale.headers.emplace_back("ETag", etag(version));
            return fail(std::move(stale));
        }
        // Body fields are copied as they are, so a field added to the route's Body list needs its
        // own validation above.
        for (const auto& [key, change] : body.items()) (*check)[key] = change;
        (*check)["version"] = version + 1;
        // The event carries the identity, the new version and the changed fields, not the whole
        // check.
        json data{
            {"id", text(*check, "id")}, {"slug", text(*check, "slug")}, {"type", "check"}, {"version", version + 1}};
        for (const auto& [key, change] : body.items()) data[key] = change;
        call.app.bus().publish("entity.updated", data);
        auto reply = jsonReply(*check);
        // The tag of the new version, which the client can send as If-Match with its next change.
        reply.headers.emplace_back("ETag", etag(version + 1));
        return reply;
    });
}

}  // namespace

// The table does part of the handlers' work: required parameters are dereferenced without a test,
// and include relies on its list of values. Loosening a declaration here therefore means adding a
// check in the handler.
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
