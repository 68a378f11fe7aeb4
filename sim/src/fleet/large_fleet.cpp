// The large fleet: the demo's home lab repeated over many sites, with everything a console meets at that size.
#include "fleet/large_fleet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util.h"

namespace sim {

namespace {

// How much of each the fleet holds; metrics are kept for three hosts of each metered site.
constexpr struct {
    // Some of these counts overlap. Pending approvals are part of the 2000 executions, and the
    // long session is one of the 300. Signals do add up: 5000 open and 400 closed make 5400.
    // Metered sites must not outnumber the sites, because makeMetrics looks up their hosts by slug
    // and an unknown slug throws.
    int sites = 150, openSignals = 5000, closedSignals = 400, pendingApprovals = 500, executions = 2000,
        knowledge = 1000, sessions = 300, longSessionMessages = 600, meteredSites = 100;
} sizes;

// The demo's ontology, "type:domain" each: every type the large fleet uses.
constexpr std::string_view entityTypes =
    "host:compute lxc:compute vm:compute ups:physical disk:physical router:network switch:network access-point:network "
    "vlan:network domain:external uplink:external certificate:external service:software database:software "
    "nas:storage pool:storage dataset:storage volume:storage user:identity group:identity identity-provider:identity "
    "ssh-key:identity document:cognition runbook:cognition investigation:cognition note:cognition check:cognition "
    "task:cognition execution:cognition";

// The parts of text between separators.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    // The bound is inclusive so that the text after the last separator still becomes a part. For
    // "a|b" the parts start at 0 and 2; the second search finds nothing, end becomes 3, and start
    // 4 ends the loop. Empty text gives one empty part, and a trailing separator gives an empty
    // last one.
    for (size_t start = 0, end; start <= text.size(); start = end + 1) {
        end = std::min(text.find(separator, start), text.size());
        parts.emplace_back(text.substr(start, end - start));
    }
    return parts;
}

// Deterministic on every platform (the standard distributions are not).
class Dice {
public:
    // The seed must not be zero: shifting and xoring zero gives zero again, so each draw would be
    // the same.
    explicit Dice(uint32_t seed) : state_(seed) {}
    uint32_t next() {
        // The three steps have to stay in this order with these shifts; another order or width
        // gives another sequence, and with it another fleet.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Gives 0 to bound - 1. The bound must be positive, since zero would be a modulo by zero.
    int below(int bound) { return static_cast<int>(next() % static_cast<uint32_t>(bound)); }
    // chance(5) is true for draws 0 to 4 out of 0 to 99. It takes a draw whatever the answer.
    bool chance(int percent) { return below(100) < percent; }
    template <typename List>
    const auto& pick(const List& list) {
        // Returns a reference into the list, which must not be empty. A caller that passes a
        // temporary has to copy the element in the same statement, as makeChecks does with its
        // interval. Repeating an entry in a list is how the tables below give it more weight.
        return list[static_cast<size_t>(below(static_cast<int>(std::size(list))))];
    }

private:
    uint32_t state_;
};

// A UUID whose first group names the kind of record and whose last counts them.
std::string uuidOf(uint32_t kind, long long number) {
    // 37 characters hold the 36 of a UUID and the terminator. The number is written in
    // hexadecimal, so record 255 ends in 0000000000ff. Entities, executions and sessions pass
    // different kinds, which keeps their ids apart although each of them counts from one.
    char out[37];
    std::snprintf(out, sizeof out, "%08x-0000-4000-8000-%012llx", kind, number);
    return out;
}

std::string site(int index) {
    char out[16];
    // Index 0 becomes s001 and index 149 becomes s150. There is no dash inside, so later code can
    // cut a slug at its last dash to get the site.
    std::snprintf(out, sizeof out, "s%03d", index + 1);
    return out;
}

std::string numbered(const char* prefix, long long number, int width = 5) {
    char out[48];
    // The width is a minimum: 42 with the default of 5 gives 00042, while a longer number keeps
    // its digits. Text beyond 47 characters would be cut off by snprintf.
    std::snprintf(out, sizeof out, "%s%0*lld", prefix, width, number);
    return out;
}

// Each site's services, "name|title|what it runs on" (before the site suffix).
constexpr std::string_view services =
    "nginx|nginx|host:web-01;wiki|Team wiki|host:web-01;postgres|PostgreSQL|host:db-01;unbound|Unbound DNS|lxc:dns-01;"
    "prometheus|Prometheus|lxc:monitor-01;grafana|Grafana|lxc:monitor-01;mosquitto|Mosquitto MQTT|lxc:mqtt-01;"
    "home-assistant|Home Assistant|lxc:homeauto-01;jellyfin|Jellyfin|lxc:media-01;ci-runner|CI runner|"
    "lxc:ci-runner-01;backup-agent|Backup agent|host:backup-01;paperless|Paperless archive|lxc:paperless-01";
// The order fixes the addresses: makeSite counts up from .11, so hv-01 gets .11 and edge-01 gets
// .16. Inserting a host in the middle moves the ones after it.
constexpr std::pair<const char*, const char*> hosts[] = {
    {"hv-01", "Hypervisor 01"}, {"hv-02", "Hypervisor 02"}, {"web-01", "Web 01"},
    {"db-01", "Database 01"},   {"backup-01", "Backup 01"}, {"edge-01", "Edge node 01"},
};
// The second value is the hypervisor's slug before the site suffix. It must start with "host:",
// because makeSite cuts off those five characters to name the volume the container is stored on.
constexpr std::pair<const char*, const char*> containers[] = {
    {"dns-01", "host:hv-01"},       {"monitor-01", "host:hv-01"}, {"mqtt-01", "host:hv-01"},
    {"homeauto-01", "host:hv-02"},  {"media-01", "host:hv-02"},   {"ci-runner-01", "host:hv-02"},
    {"paperless-01", "host:hv-01"},
};
constexpr const char* signalKinds[] = {"disk_pressure",     "high_load",        "cert_expiring", "backup_late",
                                       "latency_spike",     "container_down",   "http_5xx_rate", "pool_degraded",
                                       "packages_outdated", "wifi_client_drops"};
// Drawn from for sessions and executions, and also walked by position in makeLearning, where a
// later verb gets lower counts. Reordering the list therefore changes the learning data as well.
constexpr const char* verbs[] = {"restart_service",    "reload_service", "update_packages", "restart_lxc",
                                 "rotate_certificate", "verify_backups", "prune_snapshots", "reboot_host"};

// Adds records to the fleet and remembers where each slug went, so that later steps can look
// entities up without searching. It also holds the one Dice that the steps share and the one point
// in time that their timestamps are counted from. Entities have to be added through it: one pushed
// straight into the fleet is unknown to bySlug, and removing or reordering entities would make the
// remembered positions point at other records.
class Builder {
public:
    Builder(FleetState& fleet, Clock::time_point now) : fleet_(fleet), now_(now) {}

    // Counted from the time given to the constructor, not from the clock, so timestamps made at
    // different moments of the build still fit together.
    std::string ago(long long minutes) const { return isoTime(now_ - std::chrono::minutes(minutes)); }
    std::string ahead(long long minutes) const { return isoTime(now_ + std::chrono::minutes(minutes)); }

    // Fills in the common fields, lets extra replace or extend them, and returns the stored
    // record. Callers that keep the reference read it before adding another entity, which matters
    // wherever growing the list moves its records. Adding a slug twice would store two records,
    // with bySlug finding the later one.
    json& entity(const std::string& slug, const std::string& name, json extra = json::object(), std::string id = {}) {
        // The type ends at the first colon, so disk:nas-01:bay1-s001 is a disk even though its
        // name has a colon too.
        auto type = slug.substr(0, slug.find(':'));
        // The counter moves only when no id is given. The fields are evaluated from left to right,
        // so the ages below already use the new count: the first entity was created 31 days ago
        // and updated 2 hours ago.
        json record{{"id", id.empty() ? uuidOf(0x5e000001, ++entities_) : id},
                    {"slug", slug},
                    {"type", type},
                    {"name", name},
                    {"state", "active"},
                    {"version", 1},
                    {"created_at", ago(60 * 24 * (30 + entities_ % 300))},
                    {"updated_at", ago(60 * (1 + entities_ % 40))}};
        // Runs after the defaults so that the caller wins. Executions rely on this to replace
        // state and both timestamps. Moving the values out is fine because extra is the function's
        // own copy.
        for (auto& [key, value] : extra.items()) record[key] = std::move(value);
        fleet_.entities.push_back(std::move(record));
        positions_[slug] = fleet_.entities.size() - 1;
        return fleet_.entities.back();
    }
    // The ends are not checked, so a relation may be added before its entity, as makeLongSession
    // does with its task. Direction matters: for the dependency types that blastRadius follows,
    // the source depends on the target. Types such as monitors, documents, involves, acts_on and
    // issued_for are not followed there.
    void relate(const std::string& source, const char* type, const std::string& target) {
        fleet_.relationships.push_back({{"source", source}, {"target", target}, {"type", type}});
    }
    // An unknown slug throws std::out_of_range instead of creating an entry, which turns a
    // misspelt name in the tables into an error during the build.
    json& bySlug(const std::string& slug) { return fleet_.entities[positions_.at(slug)]; }
    bool has(const std::string& slug) const { return positions_.contains(slug); }
    Dice& dice() { return dice_; }
    FleetState& fleet() { return fleet_; }

private:
    FleetState& fleet_;
    Clock::time_point now_;
    long long entities_ = 0;
    std::unordered_map<std::string, size_t> positions_;
    // The fixed seed makes each build draw the same values. Because the steps share this sequence,
    // adding, removing or moving a single draw changes what comes after it, in later steps too.
    Dice dice_{20261201};
};

const char* healthOf(Dice& dice) {
    // Eight of the twelve entries are healthy, so about two thirds of the entities are; each of
    // the other four states gets about one in twelve.
    static constexpr const char* spread[] = {"healthy", "healthy", "healthy",  "healthy", "healthy", "healthy",
                                             "healthy", "healthy", "degraded", "down",    "stale",   "unknown"};
    return dice.pick(spread);
}

// Adds what exists once and is shared by the sites: the gateway that the core switches connect to,
// and the domain that the certificates are issued for. These slugs carry no site suffix, and none
// of their types is collected by inventorySlugs, so signals and executions do not name them.
void makeGlobalPart(Builder& build) {
    build.entity("router:gw-01", "Gateway",
                 {{"health", "healthy"}, {"last_check_at", build.ago(1)}, {"attributes", {{"ip", "10.0.0.1"}}}});
    build.entity("uplink:isp-fiber", "Fiber uplink", {{"health", "healthy"}, {"last_check_at", build.ago(1)}});
    build.entity("domain:homelab.example.org", "homelab.example.org");
    build.entity("identity-provider:lab-sso", "Lab single sign-on", {{"health", "healthy"}});
    build.relate("router:gw-01", "connected_to", "uplink:isp-fiber");
    for (auto [slug, name] : {std::pair{"user:mara", "Mara (operator)"}, {"user:velis", "Velis agent account"}}) {
        build.entity(slug, name);
        build.relate(slug, "authenticates_with", "identity-provider:lab-sso");
    }
    build.entity("group:admins", "Administrators");
    build.relate("user:mara", "member_of", "group:admins");
}

// One site: the demo's home lab with every name ending in the site.
void makeSite(Builder& build, int index) {
    auto& dice = build.dice();
    auto at = "-" + site(index);
    // Extra fields for an entity that is watched: a drawn health, a check 1 to 30 minutes ago and,
    // if given, attributes. The argument is evaluated before the call, so draws in the attributes
    // come before the draw for health.
    auto monitored = [&](json attributes = json::object()) {
        json extra{{"health", healthOf(dice)}, {"last_check_at", build.ago(1 + dice.below(30))}};
        if (!attributes.empty()) extra["attributes"] = std::move(attributes);
        return extra;
    };
    // Gives each site its own /24: index 0 has 10.20.0.x and index 149 has 10.20.149.x. From index
    // 200 the second number goes up, to 10.21.0.x, which keeps the third one below 200.
    auto ip = [&](int last) {
        return "10." + std::to_string(index / 200 + 20) + "." + std::to_string(index % 200) + "." +
               std::to_string(last);
    };
    build.entity("ups:rack-ups" + at, "Rack UPS " + site(index), monitored({{"runtime_min", 20 + dice.below(40)}}));
    build.entity("switch:core-sw-01" + at, "Core switch " + site(index), monitored({{"ip", ip(2)}, {"ports", 24}}));
    build.entity("switch:lab-sw-02" + at, "Lab switch " + site(index), monitored({{"ip", ip(3)}, {"ports", 8}}));
    build.relate("switch:core-sw-01" + at, "connected_to", "router:gw-01");
    build.relate("switch:lab-sw-02" + at, "connected_to", "switch:core-sw-01" + at);
    build.relate("switch:core-sw-01" + at, "powered_by", "ups:rack-ups" + at);
    for (auto [name, title] : {std::pair{"ap-livingroom", "Living room AP"}, {"ap-office", "Office AP"}}) {
        build.entity(std::string("access-point:") + name + at, title, monitored({{"clients", dice.below(30)}}));
        build.relate(std::string("access-point:") + name + at, "connected_to", "switch:core-sw-01" + at);
    }
    for (auto [vlan, subnet] : {std::pair{"lab-10", 10}, {"iot-30", 30}, {"mgmt-99", 99}})
        build.entity(std::string("vlan:") + vlan + at, std::string("VLAN ") + vlan,
                     {{"attributes", {{"vlan_id", subnet}}}});
    // Hosts take .11 to .16. The switches use .2 and .3, the NAS .50 and the containers .101
    // onwards, so longer tables must not run into those.
    int last = 10;
    for (auto [name, title] : hosts) {
        auto slug = std::string("host:") + name + at;
        // Shifting 4 by 0, 1 or 2 gives 4, 8 or 16 cores.
        build.entity(slug, std::string(title) + " " + site(index),
                     monitored({{"ip", ip(++last)}, {"cpu_cores", 4 << dice.below(3)}, {"os", "Debian 12"}}));
        // Hypervisors and the database host hang on the core switch, the other hosts on the lab
        // switch. As the lab switch itself connects to the core switch, the blast radius of the
        // core switch reaches both groups.
        build.relate(slug, "connected_to",
                     std::string(name).starts_with("hv") || std::string(name) == "db-01" ? "switch:core-sw-01" + at
                                                                                         : "switch:lab-sw-02" + at);
        build.relate(slug, "member_of", "vlan:lab-10" + at);
        build.relate(slug, "powered_by", "ups:rack-ups" + at);
    }
    // These two are virtual: they are hosts with their own address, yet run on a hypervisor. That
    // adds a level to the graph, so hv-01 reaches web-01 and, through it, the services there.
    build.relate("host:web-01" + at, "runs_on", "host:hv-01" + at);
    build.relate("host:db-01" + at, "runs_on", "host:hv-02" + at);
    for (auto hypervisor : {"hv-01", "hv-02"}) {
        auto volume = std::string("volume:") + hypervisor + "/local-lvm" + at;
        build.entity(volume, std::string(hypervisor) + " local-lvm", monitored({{"used_pct", 20 + dice.below(70)}}));
        build.relate(volume, "hosted_on", std::string("host:") + hypervisor + at);
    }
    // Incremented before use, so the containers get 101 to 107. The same number is the last part
    // of the address, which limits the table to 155 containers if addresses are to stay valid.
    int pveId = 100;
    for (auto [name, hypervisor] : containers) {
        auto slug = std::string("lxc:") + name + at;
        build.entity(slug, std::string(name) + " " + site(index),
                     monitored({{"pve_id", ++pveId}, {"lan_ip", ip(pveId)}, {"cores", 2}}));
        build.relate(slug, "runs_on", hypervisor + at);
        // Cutting five characters turns host:hv-01 into hv-01, giving volume:hv-01/local-lvm-s001.
        // This must match the slug built in the hypervisor loop above.
        build.relate(slug, "stored_on", std::string("volume:") + std::string(hypervisor).substr(5) + "/local-lvm" + at);
    }
    build.entity("nas:nas-01" + at, "NAS " + site(index), monitored({{"ip", ip(50)}, {"bays", 4}}));
    build.entity("pool:tank" + at, "tank " + site(index), monitored({{"layout", "raidz1"}}));
    build.relate("nas:nas-01" + at, "connected_to", "switch:core-sw-01" + at);
    build.relate("pool:tank" + at, "hosted_on", "nas:nas-01" + at);
    for (int bay = 1; bay <= 4; ++bay) {
        auto disk = "disk:nas-01:bay" + std::to_string(bay) + at;
        build.entity(disk, "nas-01 bay" + std::to_string(bay), monitored({{"size_tb", 8}}));
        // The pool is the source, because it depends on its disks: the blast radius of a disk then
        // contains the pool, and the datasets stored on it.
        build.relate("pool:tank" + at, "composed_of", disk);
    }
    for (auto dataset : {"media", "backups", "documents"}) {
        build.entity(std::string("dataset:tank/") + dataset + at, std::string("tank/") + dataset);
        build.relate(std::string("dataset:tank/") + dataset + at, "stored_on", "pool:tank" + at);
    }
    // The site stands in the middle of this slug, not at its end. Cutting at the last dash gives
    // -s001.homelab.example.org, which is no site suffix, so code that works that way must not be
    // handed a certificate. inventorySlugs leaves the type out.
    build.entity("certificate:wiki" + at + ".homelab.example.org", "wiki TLS certificate " + site(index),
                 monitored({{"expires_in_days", 1 + dice.below(90)}}));
    for (const auto& service : split(services, ';')) {
        // Three fields are needed, since all three are read by position. "nginx|nginx|host:web-01"
        // becomes service:nginx-s001, which runs on host:web-01-s001.
        auto fields = split(service, '|');
        auto slug = "service:" + fields[0] + at;
        build.entity(slug, fields[1] + " " + site(index), monitored({{"port", 1000 + dice.below(9000)}}));
        build.relate(slug, "runs_on", fields[2] + at);
    }
    build.entity("database:wiki" + at, "wiki database " + site(index), monitored());
    // With the relations below, this gives the wiki a chain several steps deep: it needs nginx and
    // its database, the database sits on PostgreSQL, and nginx needs the certificate. A query with
    // a greater depth therefore finds more than one with depth 1.
    build.relate("service:wiki" + at, "served_by", "service:nginx" + at);
    build.relate("service:wiki" + at, "depends_on", "database:wiki" + at);
    build.relate("database:wiki" + at, "hosted_on", "service:postgres" + at);
    build.relate("service:grafana" + at, "depends_on", "service:prometheus" + at);
    build.relate("service:home-assistant" + at, "depends_on", "service:mosquitto" + at);
    build.relate("service:jellyfin" + at, "depends_on", "dataset:tank/media" + at);
    build.relate("service:backup-agent" + at, "stored_on", "dataset:tank/backups" + at);
    build.relate("service:nginx" + at, "depends_on", "certificate:wiki" + at + ".homelab.example.org");
    build.relate("certificate:wiki" + at + ".homelab.example.org", "issued_for", "domain:homelab.example.org");
    build.relate("host:edge-01" + at, "member_of", "vlan:iot-30" + at);
    build.relate("switch:core-sw-01" + at, "member_of", "vlan:mgmt-99" + at);
    build.relate("switch:lab-sw-02" + at, "member_of", "vlan:mgmt-99" + at);
    build.relate("service:prometheus" + at, "monitors", "host:hv-01" + at);
    build.relate("lxc:dns-01" + at, "resolves_via", "service:unbound" + at);
}

// Checks of a site: a record each and its entity, which monitors the target.
void makeChecks(Builder& build, int index) {
    auto& dice = build.dice();
    auto at = "-" + site(index);
    static constexpr std::pair<const char*, const char*> checked[] = {
        {"nginx-http", "service:nginx"},       {"web-01-ping", "host:web-01"},
        {"hv-01-ping", "host:hv-01"},          {"hv-02-ping", "host:hv-02"},
        {"postgres-tcp", "service:postgres"},  {"unbound-dns", "service:unbound"},
        {"jellyfin-http", "service:jellyfin"}, {"backup-freshness", "service:backup-agent"},
        {"tank-pool-status", "pool:tank"},     {"ups-status", "ups:rack-ups"},
    };
    for (auto [name, target] : checked) {
        auto slug = std::string("check:") + name + at;
        auto targetSlug = target + at;
        // Copied into an int at once, because the array passed to pick is gone at the end of the
        // statement.
        int interval = dice.pick(std::array{30, 60, 120, 300});
        bool enabled = !dice.chance(5);
        // The record below takes its id from this entity, so the two can be matched by id as well
        // as by slug. The reference is read before another entity is added.
        auto& check =
            build.entity(slug, name + at,
                         {{"health", healthOf(dice)},
                          {"last_check_at", build.ago(1 + dice.below(5))},
                          {"attributes", {{"kind", "http"}, {"interval_s", interval}, {"target", targetSlug}}}});
        build.fleet().checks.push_back({{"id", check["id"]},
                                        {"slug", slug},
                                        {"kind", std::string(name).substr(std::string(name).rfind('-') + 1)},
                                        {"interval_s", interval},
                                        {"enabled", enabled},
                                        {"version", 1},
                                        {"target", targetSlug}});
        build.relate(slug, "monitors", targetSlug);
    }
}

// Inventory entities a signal, an execution or a session may name.
std::vector<std::string> inventorySlugs(Builder& build) {
    std::vector<std::string> slugs;
    for (const auto& entity : build.fleet().entities) {
        auto type = text(entity, "type");
        if (type == "host" || type == "lxc" || type == "service" || type == "pool" || type == "access-point")
            slugs.push_back(text(entity, "slug"));
    }
    return slugs;
}

// Signals are numbered with the newest first and the open ones before the closed ones. Each names
// its target both by slug and by entity id, so the target has to exist already.
void makeSignals(Builder& build, const std::vector<std::string>& targets) {
    auto& dice = build.dice();
    static constexpr const char* openStates[] = {"raised", "raised", "raised", "acknowledged", "acting"};
    static constexpr const char* closedStates[] = {"muted", "resolved", "failed"};
    static constexpr const char* severities[] = {"critical", "warning", "warning", "info"};
    for (int number = 0; number < sizes.openSignals + sizes.closedSignals; ++number) {
        // A stride of 7919 shares no factor with 4200, so the signals visit each target once
        // before one repeats: 5400 signals give a target one or two. Neighbouring signals land on
        // distant sites; number 1 takes index 3719. The other steps use strides of their own for
        // the same spread.
        const auto& target = targets[static_cast<size_t>(number * 7919) % targets.size()];
        bool open = number < sizes.openSignals;
        json signal{{"id", numbered("sig_", number + 1)},
                    {"target", target},
                    {"kind", dice.pick(signalKinds)},
                    {"severity", dice.pick(severities)},
                    {"state", open ? dice.pick(openStates) : dice.pick(closedStates)},
                    {"occurrence_count", 1 + dice.below(40)},
                    {"last_seen_at", build.ago(number / 4 + 1)},
                    {"entity_id", build.bySlug(target)["id"]}};
        // Only a muted signal has an end to its mute, 30 to 629 minutes ahead. Other states leave
        // the field out and take no draw for it.
        if (signal["state"] == "muted") signal["mute_until"] = build.ahead(30 + dice.below(600));
        build.fleet().signals.push_back(std::move(signal));
    }
}

// Callers fill this by position, as in {target, verb, false, session}. Target and verb are both
// strings, so swapping them or reordering the fields would still compile and give wrong records.
struct ExecutionPlan {
    std::string target, verb;
    bool destructive = false;
    std::string session;  // empty: not of a session
};

std::string outputOf(const std::string& verb, const std::string& target) {
    return "$ " + verb + " " + target + "\ndone: " + verb + " on " + target + "\n";
}

// An execution, its entity and its relation to the target; a pending one waits for its approval.
std::string makeExecution(Builder& build, long long number, const ExecutionPlan& plan, const std::string& status) {
    auto& dice = build.dice();
    auto id = uuidOf(0x5e000002, number);
    auto created = build.ago(number * 3 + 2);
    // Only a plan that is not destructive takes a draw here, so changing which verbs count as
    // destructive also shifts later draws.
    auto risk = plan.destructive ? "destructive" : dice.chance(50) ? "service_restart" : "config_mutation";
    json execution{{"id", id},
                   {"target", plan.target},
                   {"verb", plan.verb},
                   {"risk_class", risk},
                   {"status", status},
                   {"created_at", created},
                   {"target_id", build.bySlug(plan.target)["id"]}};
    // Duration, summary and result belong to executions that ran to an end. The other states, such
    // as running or denied, get none of them, so readers need defaults; makeSessionActivity uses
    // one for the summary.
    if (status == "completed") {
        execution["duration_ms"] = 500 + dice.below(60000);
        execution["summary"] = plan.verb + " on " + plan.target + " succeeded";
        execution["result"] = {{"output", outputOf(plan.verb, plan.target)}, {"error", ""}};
    } else if (status == "failed") {
        execution["duration_ms"] = 500 + dice.below(30000);
        execution["error"] = "exit status 1";
        execution["summary"] = plan.verb + " on " + plan.target + " failed";
        execution["result"] = {{"output", outputOf(plan.verb, plan.target)}, {"error", "exit status 1"}};
    }
    if (!plan.session.empty()) execution["session_id"] = plan.session;
    if (status == "pending_approval") {
        // The approval carries the execution's number, so apr_00042 belongs to execution 42. Both
        // point at each other by id, and the approval expires 60 to 659 minutes ahead.
        json approval{{"id", numbered("apr_", number)},
                      {"subject", plan.target},
                      {"action", plan.verb + " " + plan.target},
                      {"risk_class", risk},
                      {"status", "pending"},
                      {"expires_at", build.ahead(60 + number % 600)},
                      {"execution_id", id}};
        if (!plan.session.empty()) approval["session_id"] = plan.session;
        execution["approval_id"] = approval["id"];
        build.fleet().approvals.push_back(std::move(approval));
    }
    // Stored after the approval block, because this is a copy: an approval_id set later would not
    // reach the fleet.
    build.fleet().executions.push_back(execution);
    // Passing the id gives the entity the same one as the execution record and leaves the entity
    // counter alone. State and timestamps replace the defaults, so both records tell the same
    // story.
    build.entity("execution:" + id, plan.verb + " " + plan.target,
                 {{"state", status},
                  {"created_at", created},
                  {"updated_at", created},
                  {"attributes", {{"verb", plan.verb}, {"status", status}, {"risk_class", risk}}}},
                 id);
    build.relate("execution:" + id, "acts_on", plan.target);
    return id;
}

// A session waiting for the operator waits on an open question.
void askQuestion(Builder& build, const std::string& sid, const std::string& target, long long minutesAgo) {
    // A session seen for the first time has no list yet, so one is made before the question is
    // added; questions already there are kept.
    auto& questions = build.fleet().questions[sid];
    if (!questions.is_array()) questions = json::array();
    // Takes the last six characters of the session id, which must have at least that many. Session
    // 299 ends in 00012b and gets q_00012b.
    questions.push_back({{"id", "q_" + sid.substr(sid.size() - 6)},
                         {"prompt", "May I go ahead on " + target + " outside business hours?"},
                         {"context",
                          {{"why", "It restarts services that others use."},
                           {"options", {"Go ahead tonight", "Wait for the weekend"}},
                           {"entities", {target}}}},
                         {"status", "open"},
                         {"created_at", build.ago(minutesAgo)}});
}

// A call and its result are separate entries that belong together through the same id, so
// toolResult has to be given the id used here.
json toolUse(const std::string& id, const std::string& name, json args) {
    return {{"id", id}, {"type", "tool_use"}, {"name", name}, {"args", std::move(args)}};
}
json toolResult(const std::string& id, const std::string& name, json result) {
    return {{"id", id}, {"type", "tool_result"}, {"name", name}, {"result", std::move(result)}};
}

json entityView(const json& entity) {
    // Slug, type and name are read without a test, as Builder gives them to each entity. The
    // optional fields are tested first, because reading a missing key from a const json is not
    // allowed. The time of the last check appears under the shorter key last_check.
    json view{{"slug", entity["slug"]}, {"type", entity["type"]}, {"name", entity["name"]}};
    for (auto key : {"state", "health"})
        if (entity.contains(key)) view[key] = entity[key];
    if (entity.contains("last_check_at")) view["last_check"] = entity["last_check_at"];
    if (entity.contains("attributes")) view["attributes"] = entity["attributes"];
    return view;
}

// The long conversation: an operator working through the fleet for a day, with the tools' cards and gated actions
// whose executions and approvals exist.
void makeLongSession(Builder& build, const std::vector<std::string>& targets, long long& executionNumber) {
    auto& fleet = build.fleet();
    std::string sid(longSessionId);
    json messages = json::array();
    int call = 0;
    auto callId = [&] { return numbered("tc_long_", ++call, 4); };
    auto message = [&](const std::string& role, json content) {
        // The id is the position in the list counted from one, read before the message is added:
        // the first is msg_long_0001.
        messages.push_back({{"id", numbered("msg_long_", static_cast<long long>(messages.size()) + 1, 4)},
                            {"role", role},
                            {"content", std::move(content)}});
    };
    std::vector<std::string> touched;
    // What the cards show, gathered once: who depends on what, and the entities of each type by site.
    std::unordered_map<std::string, std::vector<std::string>> dependants;
    // A snapshot of the relations as they are now, whatever their type. Executions and tasks added
    // in the turns below do not change the counts in later replies.
    for (const auto& edge : fleet.relationships) dependants[text(edge, "target")].push_back(text(edge, "source"));
    std::unordered_map<std::string, json> rowsOf;  // "type-sNNN" -> rows
    for (const auto& other : fleet.entities) {
        auto slug = text(other, "slug");
        // A slug without a dash, such as group:admins, has no suffix to group by; substr from a
        // failed search would throw.
        if (slug.rfind('-') == std::string::npos) continue;
        // The key keeps the dash, so lxc:mqtt-01-s010 goes under lxc-s010. The lookup in the turn
        // about a site has to build it the same way.
        auto& rows = rowsOf[text(other, "type") + slug.substr(slug.rfind('-'))];
        // At most eight rows are kept for a type at a site: of its 12 services the first eight are
        // listed, while its seven containers all fit.
        if (rows.size() < 8)
            rows.push_back({{"slug", other["slug"]}, {"name", other["name"]}, {"health", other.value("health", "")}});
    }
    for (int turn = 0; messages.size() < static_cast<size_t>(sizes.longSessionMessages); ++turn) {
        // Walks the targets in steps of 131, which shares no factor with 4200, so 300 turns name
        // 300 different targets. Turn 1 is about service:unbound-s005.
        const auto& target = targets[static_cast<size_t>(turn * 131) % targets.size()];
        const auto& entity = build.bySlug(target);
        // The first 40 targets are enough to link to the task at the end; more would only crowd
        // its graph.
        if (touched.size() < 40) touched.push_back(target);
        json calls = json::array();
        std::string prompt, reply;
        // The five kinds of question take turns, so a stretch of the conversation as short as five
        // turns shows each kind of card.
        switch (turn % 5) {
            case 0: {
                prompt = "How is `" + target + "` doing?";
                auto id = callId();
                calls.push_back(toolUse(id, "get_entity", {{"slug_or_id", target}}));
                calls.push_back(toolResult(id, "get_entity", {{"data", entityView(entity)}}));
                reply = "`" + target + "` is **" + entity.value("health", "not monitored") + "**.\n\n- " +
                        (entity.contains("last_check_at") ? "checked a few minutes ago" : "not checked yet") +
                        "\n- nothing unusual in its recent events";
                break;
            }
            case 1: {
                prompt = "What breaks if " + target + " goes down?";
                auto id = callId();
                json radius = json::array();
                // Stops at six rows to keep the card short. The reply counts the rows, not the
                // relations, so it never names more than the card shows.
                for (const auto& source : dependants[target])
                    if (radius.size() < 6) radius.push_back({{"depth", 1}, {"slug", source}});
                calls.push_back(toolUse(id, "get_blast_radius", {{"slug", target}}));
                calls.push_back(toolResult(id, "get_blast_radius", {{"data", radius}}));
                reply = "### Blast radius of `" + target + "`\n\n" + std::to_string(radius.size()) +
                        " entities depend on it directly. I would restart it outside business hours.";
                break;
            }
            case 2: {
                auto type = text(entity, "type");
                auto siteName = target.substr(target.rfind('-') + 1);
                prompt = "Which " + type + " entities run at site " + siteName + "?";
                auto id = callId();
                // A copy, so that the shared rows stay as they are for other turns about the same
                // type and site.
                json rows = rowsOf[type + target.substr(target.rfind('-'))];
                calls.push_back(toolUse(id, "list_entities", {{"type", type}}));
                calls.push_back(toolResult(id, "list_entities", rows));
                reply = "Site " + siteName + " has **" + std::to_string(rows.size()) +
                        "** of them:\n\n| Slug | Health |\n|---|---|\n";
                for (const auto& row : rows) reply += "| " + text(row, "slug") + " | " + text(row, "health") + " |\n";
                break;
            }
            case 3: {
                prompt = "Search the runbooks for restarting " + text(entity, "type") + "s.";
                auto id = callId();
                json found = json::array();
                // Picks up to three notes far apart: turn 3 takes positions 3, 100 and 197. The
                // bound on the position ends the search early when there is less knowledge, down
                // to an empty result.
                for (size_t at = static_cast<size_t>(turn) % 50; at < fleet.knowledge.size() && found.size() < 3;
                     at += 97)
                    found.push_back({{"slug", fleet.knowledge[at]["slug"]},
                                     {"title", fleet.knowledge[at]["title"]},
                                     {"snippet", "how to <b>restart</b> safely"},
                                     {"source", fleet.knowledge[at]["source"]}});
                calls.push_back(toolUse(id, "search_knowledge", {{"query", "restart " + text(entity, "type")}}));
                calls.push_back(toolResult(id, "search_knowledge", found));
                // Two cuts lead from slug to machine name: lxc:dns-01-s001 becomes dns-01-s001 and
                // then dns-01.
                auto name = target.substr(target.find(':') + 1);
                name = name.substr(0, name.rfind('-'));  // without the site
                reply = "I found " + std::to_string(found.size()) +
                        " notes. The first one says:\n\n> Check its dependants first, then restart it and watch its "
                        "checks.\n\nFor `" +
                        target + "` that is:\n\n```sh\n" +
                        (text(entity, "type") == "service" ? "systemctl restart " + name
                                                           : "ssh " + name + " sudo systemctl reboot") +
                        "\n```";
                break;
            }
            default: {
                // Every third gated action reboots the site's hypervisor, which is destructive.
                bool destructive = turn % 15 == 4;
                // The hypervisor is found by putting the target's site suffix, dash included,
                // behind host:hv-01. In turn 4 the target is service:prometheus-s019, so the
                // action goes to host:hv-01-s019. This works because the targets end in their
                // site.
                auto acted = destructive ? "host:hv-01" + target.substr(target.rfind('-')) : target;
                auto type = text(build.bySlug(acted), "type");
                std::string verb = destructive         ? "reboot_host"
                                   : type == "lxc"     ? "restart_lxc"
                                   : type == "service" ? "restart_service"
                                                       : "restart";
                prompt = destructive ? "Everything on " + target.substr(target.rfind('-') + 1) +
                                           " is sluggish. Reboot " + acted + "."
                                     : "Restart " + acted + ", please.";
                // Turns 4, 29, 54 and so on are already completed, the other actions wait. This
                // call adds an entity, so the entity reference from the top of the loop is not
                // used after it.
                auto execution = makeExecution(build, ++executionNumber, {acted, verb, destructive, sid},
                                               turn % 25 == 4 ? "completed" : "pending_approval");
                auto id = callId();
                calls.push_back(toolUse(id, "execute_action", {{"action", verb}, {"target", acted}}));
                calls.push_back(toolResult(id, "execute_action",
                                           "Execution " + execution + " requires approval" +
                                               (destructive ? ": DESTRUCTIVE action " : ": ") + verb + " on " + acted +
                                               "."));
                // The task is created after the loop. Until then the relation names a slug without
                // an entity, which adding relations allows.
                fleet.relationships.push_back(
                    {{"source", "task:long-day"}, {"target", "execution:" + execution}, {"type", "involves"}});
                auto pointing = std::to_string(dependants[acted].size());
                reply = destructive ? "Rebooting `" + acted + "` takes down everything on it (" + pointing +
                                          " relations point at it), so it is **destructive**. Confirm it in the "
                                          "card below or type \"I confirm\"."
                                    : "`" + acted + "` has " + pointing +
                                          " relations pointing at it; a restart is brief. It needs your approval: "
                                          "approve it in the card below and I'll run it.";
                break;
            }
        }
        message("user", prompt);
        // Each turn adds two messages, so an odd limit would be passed by one without this test;
        // the conversation then ends on a question.
        if (messages.size() < static_cast<size_t>(sizes.longSessionMessages))
            message("assistant", {{"text", reply}, {"tool_calls", calls}});
    }
    // Added before the other sessions and active a minute ago, which keeps the session list newest
    // first.
    fleet.sessions.push_back({{"id", sid},
                              {"title", "A long day on the fleet"},
                              {"goal", "Work through the fleet's open signals site by site"},
                              {"status", "awaiting_input"},
                              {"last_active_at", build.ago(1)}});
    // Moved only now that the conversation is complete; the message lambda writes to this list and
    // must not be called afterwards.
    fleet.messages[sid] = std::move(messages);
    askQuestion(build, sid, targets.front(), 2);
    build.entity("task:long-day", "A long day on the fleet",
                 {{"attributes", {{"session_id", sid}, {"title", "Work through the fleet's open signals"}}}});
    for (const auto& slug : touched) build.relate("task:long-day", "involves", slug);
}

// Each session gets its messages, a task entity, a plan and up to three executions, tied together
// by the session id. A waiting session also gets an open question.
void makeSessions(Builder& build, const std::vector<std::string>& targets, long long& executionNumber) {
    auto& dice = build.dice();
    auto& fleet = build.fleet();
    static constexpr const char* statuses[] = {"done", "done", "done", "failed", "executing", "awaiting_input"};
    // Starts at 1 because the long session already counts as one of the 300, which leaves 299 to
    // make. Session n was last active 17 times n minutes ago, so the list stays newest first.
    for (int number = 1; number < sizes.sessions; ++number) {
        auto sid = uuidOf(0x5e000003, number);
        const auto& target = targets[static_cast<size_t>(number * 613) % targets.size()];
        std::string status = dice.pick(statuses);
        std::string verb = dice.pick(verbs);
        auto goal = "Look after " + target + ": " + verb;
        json session{{"id", sid},
                     {"title", goal.substr(0, 60)},
                     {"goal", goal},
                     {"status", status},
                     {"last_active_at", build.ago(number * 17)}};
        if (status == "done") session["outcome"] = dice.chance(80) ? "success" : "partial";
        if (status == "failed") session["outcome"] = "failure";
        fleet.sessions.push_back(session);
        if (status == "awaiting_input") askQuestion(build, sid, target, number * 17);
        fleet.messages[sid] = json::array({
            {{"id", numbered("msg_s", number * 10 + 1)}, {"role", "user"}, {"content", goal}},
            {{"id", numbered("msg_s", number * 10 + 2)},
             {"role", "assistant"},
             {"content", "I looked at `" + target + "` and proposed a plan."}},
        });
        auto task = numbered("task:t-", number);
        build.entity(task, goal.substr(0, 60),
                     {{"attributes", {{"session_id", sid}, {"title", goal}, {"status", status}}}});
        build.relate(task, "involves", target);
        // A few executions of each session, so that a task graph reaches them.
        for (int step = 0; step < 3 && executionNumber < sizes.executions - sizes.pendingApprovals; ++step) {
            auto execution = makeExecution(build, ++executionNumber, {target, verb, false, sid},
                                           status == "failed" ? "failed" : "completed");
            build.relate(task, "involves", "execution:" + execution);
        }
        // The inspection is done in each plan, while the second step is done only when the session
        // is.
        fleet.plans[sid] = json::array({{{"id", numbered("step_s", number * 10 + 1)},
                                         {"seq", 1},
                                         {"title", "Inspect " + target},
                                         {"status", "done"},
                                         {"target_slug", target}},
                                        {{"id", numbered("step_s", number * 10 + 2)},
                                         {"seq", 2},
                                         {"title", verb + " " + target},
                                         {"status", status == "done" ? "done" : "pending"},
                                         {"target_slug", target}}});
    }
}

// Fills up to the total with executions that belong to no session. It has to come last of the
// three steps that make executions, because it tops up what the others left.
void makeExecutions(Builder& build, const std::vector<std::string>& targets, long long& executionNumber) {
    auto& dice = build.dice();
    static constexpr const char* finished[] = {"completed", "completed", "completed", "failed",
                                               "cancelled", "denied",    "revoked",   "running"};
    // Counts the approvals made by the long session, so the total comes out at 500 and not above.
    // With 48 present, the next 452 executions wait and the rest get a finished or running state.
    int pending = static_cast<int>(build.fleet().approvals.size());
    while (executionNumber < sizes.executions) {
        const auto& target = targets[static_cast<size_t>(executionNumber * 389) % targets.size()];
        std::string verb = dice.pick(verbs);
        bool waits = pending < sizes.pendingApprovals;
        // Adding the bool counts one for each execution that waits. Once the quota is full, it
        // adds nothing and a state is drawn instead.
        pending += waits;
        makeExecution(build, ++executionNumber, {target, verb, verb == "reboot_host" || verb == "prune_snapshots", {}},
                      waits ? "pending_approval" : dice.pick(finished));
    }
}

// Runs before the long session, which searches these records and counts the relations they add.
// Each item is stored twice, as an entity and as a knowledge record with the same id, slug and
// time.
void makeKnowledge(Builder& build, const std::vector<std::string>& targets) {
    auto& dice = build.dice();
    static constexpr std::pair<const char*, const char*> kinds[] = {{"runbook", "operator"},
                                                                    {"document", "operator"},
                                                                    {"investigation", "velis-agent"},
                                                                    {"note", "velis-agent"},
                                                                    {"runbook", "import"}};
    for (int number = 1; number <= sizes.knowledge; ++number) {
        auto [kind, source] = dice.pick(kinds);
        const auto& target = targets[static_cast<size_t>(number * 211) % targets.size()];
        // The number keeps slugs unique even if two items share a target and kind. Item 1 is about
        // pool:tank-s008, so its slug ends in k-00001-tank-s008 and can still be cut at the last
        // dash to get the site.
        auto slug = std::string(kind) + ":" + numbered("k-", number) + "-" + target.substr(target.find(':') + 1);
        // kind is a plain character pointer, so one side is made a string; comparing two pointers
        // would compare addresses instead of text.
        auto title = std::string(kind == std::string("runbook") ? "Restart " : "About ") + target;
        auto updated = build.ago(number * 11);
        auto& entity = build.entity(
            slug, title,
            {{"state", "published"}, {"updated_at", updated}, {"attributes", {{"kind", kind}, {"source", source}}}});
        build.fleet().knowledge.push_back(
            {{"id", entity["id"]},
             {"slug", slug},
             {"title", title},
             {"kind", kind},
             {"agent_authored", std::string(source) == "velis-agent"},
             {"source", source},
             {"tags", json::array({text(build.bySlug(target), "type"), "restart"})},
             {"updated_at", updated},
             {"linked_entities", json::array({target})},
             {"content", "# " + title + "\n\n1. Check `" + target + "` first.\n2. Restart it when it is stuck.\n"}});
        build.relate(slug, "documents", target);
    }
}

// Makes 600 series: two metrics for each of three hosts at 100 sites. The host names must exist in
// the hosts table, otherwise the lookup throws.
void makeMetrics(Builder& build) {
    auto& dice = build.dice();
    for (int index = 0; index < sizes.meteredSites; ++index)
        for (auto host : {"hv-01", "web-01", "db-01"}) {
            const auto& entity = build.bySlug(std::string("host:") + host + "-" + site(index));
            for (auto metric : {"cpu_pct", "mem_pct"}) {
                json samples = json::array();
                double base = 20 + dice.below(50);
                // Counts down so that samples run from oldest to newest: 144 buckets of ten
                // minutes, from 1430 minutes ago until now, cover a day.
                for (int bucket = 143; bucket >= 0; --bucket)
                    samples.push_back(
                        {{"ts", build.ago(bucket * 10)},
                         {"value", std::round((base + 10 * std::sin(bucket / 12.0) + dice.below(5)) * 10) / 10}});
                build.fleet().metrics.push_back({{"metric", metric},
                                                 {"rollup", "10m"},
                                                 {"samples", std::move(samples)},
                                                 {"entity_id", entity["id"]}});
            }
        }
}

// Stored events, agent activity and audit entries of the inventory, newest first.
void makeHistory(Builder& build, const std::vector<std::string>& targets) {
    auto& dice = build.dice();
    auto& fleet = build.fleet();
    long long number = 0;
    for (size_t at = 0; at < targets.size(); ++at) {
        const auto& entity = build.bySlug(targets[at]);
        for (int event = 0; event < 2; ++event)
            fleet.events.push_back({{"id", numbered("evt_", ++number, 6)},
                                    {"ts", build.ago(static_cast<long long>(at) + event * 300)},
                                    {"type", event == 0 ? "health.changed" : "entity.updated"},
                                    {"entity_id", entity["id"]},
                                    {"data", event == 0 ? json{{"slug", entity["slug"]},
                                                               {"from", "degraded"},
                                                               {"to", entity.value("health", "healthy")}}
                                                        : json{{"slug", entity["slug"]}}}});
        fleet.activity.push_back({{"id", numbered("act_", static_cast<long long>(at) + 1, 6)},
                                  {"ts", build.ago(static_cast<long long>(at) * 2)},
                                  {"activity_type", "tool_call"},
                                  {"success", !dice.chance(10)},
                                  {"agent_id", "velis-agent-7f3a2c91"},
                                  {"tool_name", "get_entity"},
                                  {"entity_id", entity["id"]}});
        // Halving the position keeps the audit ids without gaps: targets 0, 2 and 4 give 1, 2 and
        // 3.
        if (at % 2 == 0)
            fleet.audit.push_back({{"id", numbered("aud_", static_cast<long long>(at) / 2 + 1, 6)},
                                   {"ts", build.ago(static_cast<long long>(at) * 3)},
                                   {"actor_type", "user"},
                                   {"actor_id", "user:mara"},
                                   {"action", "signal.ack"},
                                   {"entity_id", entity["id"]}});
    }
}

// What each session did, from its executions.
void makeSessionActivity(FleetState& fleet) {
    // Each session gets an empty summary first, so one without executions still has an entry with
    // zero and empty lists.
    for (const auto& session : fleet.sessions) {
        auto sid = text(session, "id");
        fleet.sessionActivity[sid] = {{"total_executions", 0},
                                      {"by_status", json::object()},
                                      {"entities_touched", json::array()},
                                      {"executions", json::array()},
                                      {"knowledge_created", json::array()}};
    }
    for (const auto& execution : fleet.executions) {
        auto sid = text(execution, "session_id");
        // Leaves out executions that belong to no session, and those whose session is not in the
        // fleet, for which no summary was prepared.
        if (sid.empty() || !fleet.sessionActivity.contains(sid)) continue;
        auto& activity = fleet.sessionActivity[sid];
        auto status = text(execution, "status");
        activity["total_executions"] = activity["total_executions"].get<int>() + 1;
        // A state met for the first time starts from 0, so by_status holds just the states that
        // occur, and its counts add up to the total.
        activity["by_status"][status] = activity["by_status"].value(status, 0) + 1;
        // The cap of 100 limits the list, not the total above, so a busy session can report more
        // executions than it lists.
        if (activity["executions"].size() < 100)
            activity["executions"].push_back({{"target", execution["target"]},
                                              {"verb", execution["verb"]},
                                              {"summary", execution.value("summary", "")},
                                              {"status", status}});
        auto& touched = activity["entities_touched"];
        // Each target is listed once, in order of first use, up to 50. The search is linear, which
        // the cap keeps cheap.
        if (std::find(touched.begin(), touched.end(), execution["target"]) == touched.end() && touched.size() < 50)
            touched.push_back(execution["target"]);
    }
}

void makeLearning(Builder& build) {
    auto& fleet = build.fleet();
    // Successes fall by 4 and totals by 3 with each verb, from 40 of 44 to 12 of 23, so the rate
    // drops down the list and never passes 100 percent. An eleventh verb would reach zero
    // successes and a twelfth would go below it.
    for (size_t at = 0; at < std::size(verbs); ++at)
        fleet.timeline.push_back({{"verb", verbs[at]},
                                  {"successes", 40 - static_cast<int>(at) * 4},
                                  {"total", 44 - static_cast<int>(at) * 3},
                                  {"first_success", build.ago(60 * 24 * (60 - static_cast<long long>(at) * 5))}});
    // Thirty days, oldest first and ending today. The remainders give 20 to 32 successes and 0 to
    // 3 failures without using the dice. Ten characters of the timestamp are its date.
    for (int day = 29; day >= 0; --day)
        fleet.trend.push_back({{"day", build.ago(60LL * 24 * day).substr(0, 10)},
                               {"successes", 20 + (day * 7) % 13},
                               {"failures", (day * 5) % 4}});
    fleet.patterns.push_back({{"id", "pat_0001"},
                              {"pattern", "Restarting a stuck service clears 5xx spikes within two minutes"},
                              {"applies_type", "service"},
                              {"action", "restart_service"},
                              {"confidence", 0.9}});
    fleet.skills.push_back({{"id", "skl_0001"},
                            {"name", "Service restart with health verification"},
                            {"status", "active"},
                            {"success_rate", 0.93}});
}

}  // namespace

// The steps build on each other, so their order matters. Sites come before checks and targets;
// knowledge comes before the long session, which quotes it. The three steps that make executions
// share one counter: the long session goes first and gets the newest ones, and makeExecutions goes
// last to fill both quotas. The summaries of the sessions come at the very end.
void makeLargeFleet(FleetState& fleet, Clock::time_point now) {
    Builder build(fleet, now);
    for (const auto& type : split(entityTypes, ' ')) {
        // Each entry must contain a colon; the part before it is the type's name and the part
        // after it the domain.
        auto colon = type.find(':');
        fleet.entityTypes.push_back({{"name", type.substr(0, colon)}, {"domain", type.substr(colon + 1)}});
    }
    makeGlobalPart(build);
    for (int index = 0; index < sizes.sites; ++index) makeSite(build, index);
    for (int index = 0; index < sizes.sites; ++index) makeChecks(build, index);
    auto targets = inventorySlugs(build);
    makeKnowledge(build, targets);
    makeSignals(build, targets);
    // The number of the last execution made, so each step adds one before using it and the first
    // execution is number 1.
    long long executionNumber = 0;
    makeLongSession(build, targets, executionNumber);
    makeSessions(build, targets, executionNumber);
    makeExecutions(build, targets, executionNumber);
    makeMetrics(build);
    makeHistory(build, targets);
    makeLearning(build);
    // Newest first, as the lists are served (executions are made newest first already).
    std::stable_sort(fleet.events.begin(), fleet.events.end(),
                     [](const json& left, const json& right) { return text(left, "ts") > text(right, "ts"); });
    makeSessionActivity(fleet);
}

}  // namespace sim
