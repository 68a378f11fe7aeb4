// What Velis says and does for one chat message.
#include <regex>

#include "api/operations.h"
#include "fleet/graph.h"
#include "util.h"
#include "velis/velis.h"
#include "velis/chat_run.h"

namespace sim {

namespace {

struct Verb {
    const char* pattern;
    const char* verb;
    bool destructive;
};

const Verb verbs[] = {
    {R"(\brestart\b)", "restart", false},    {R"(\breload\b)", "reload", false},
    {R"(\bstart\b)", "start", false},        {R"(\bstop\b)", "stop", false},
    {R"(\bupgrade\b)", "upgrade", false},    {R"(\bsnapshot\b)", "snapshot", false},
    {R"(\breboot\b)", "reboot", true},       {R"(\bdelete\b)", "delete", true},
    {R"(\bremove\b)", "remove", true},       {R"(\bdestroy\b)", "destroy", true},
    {R"(\bwipe\b)", "wipe", true},           {R"(\bpurge\b)", "purge", true},
    {R"(\broll ?back\b)", "rollback", true},
};

std::string nameOf(const std::string& slug) {
    auto colon = slug.find(':');
    return colon == std::string::npos ? slug : slug.substr(colon + 1);
}

std::string commandFor(const json& target, const std::string& verb) {
    auto type = text(target, "type"), name = nameOf(text(target, "slug"));
    auto attrs = target.value("attributes", json::object());
    if (type == "service") return "systemctl " + verb + " " + name;
    if (type == "lxc") {
        auto id = attrs.is_object() && attrs.contains("pve_id") ? attrs["pve_id"].dump() : name;
        if (verb == "delete" || verb == "remove" || verb == "destroy") return "pct destroy " + id + " --purge";
        if (verb == "restart") return "pct reboot " + id;
        return "pct " + verb + " " + id;
    }
    if (type == "host" && verb == "reboot") return "ssh " + name + " systemctl reboot";
    if (verb == "upgrade") return "ssh " + name + " apt-get -y full-upgrade";
    return verb + " " + name;
}

std::string firstSlug(const std::vector<std::string>& slugs) { return slugs.empty() ? std::string{} : slugs.front(); }

bool has(const std::string& lc, std::initializer_list<const char*> words) {
    for (auto w : words)
        if (lc.find(w) != std::string::npos) return true;
    return false;
}

}  // namespace

bool velisAct(ChatRun& run, const std::string& message) {
    auto lc = lower(message);
    const Verb* verb = nullptr;
    for (const auto& v : verbs)
        if (std::regex_search(lc, std::regex(v.pattern))) {
            verb = &v;
            break;
        }
    auto slugs = findSlugs(lc);
    if (!verb || slugs.empty()) return false;
    auto target = slugs.front();
    auto& app = run.app();
    auto sid = run.session();
    run.say("I'll " + std::string(verb->verb) + " `" + target + "`. First, let me check its current state.\n\n");
    auto entity = run.tool("get_entity", {{"slug_or_id", target}}, [&](FleetState& s, std::string& error) -> json {
        auto e = tools::getEntity(s, target);
        if (!e) error = "entity not found: " + target;
        return e.value_or(json());
    });
    if (entity.is_null()) {
        run.say("I couldn't find `" + target +
                "` in the inventory, so I did nothing. Check the slug on the Explorer page.");
        app.fleet().with(
            [&](FleetState& s) { setTaskStatus(app, s, sid, "done", "failure", "Unknown target " + target + "."); });
        return true;
    }
    run.live("entity.touched", {{"slug", target}, {"tool", "get_entity"}});
    auto radius = run.tool("get_blast_radius", {{"slug", target}},
                           [&](FleetState& s, std::string&) { return tools::blastRadius(s, target); });
    for (size_t i = 0; i < radius.size() && i < 3; ++i)
        run.live("entity.touched", {{"slug", radius[i]["slug"]}, {"tool", "get_blast_radius"}});
    std::string Verb = verb->verb;
    Verb[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(Verb[0])));
    app.fleet().with([&](FleetState& s) {
        proposeSteps(app, s, sid,
                     {{"Inspect " + target, "Read its state, health and dependants"},
                      {Verb + " " + target, commandFor(entity, verb->verb)},
                      {"Verify " + target, "Run its checks and confirm it is healthy"}},
                     target, false);
        setTaskStatus(app, s, sid, "executing");
        auto& plan = planOf(s, sid);
        setStep(app, sid, plan[0], "running");
        setStep(app, sid, plan[0], "done");
    });
    std::string affects = radius.empty() ? "Nothing else depends on it."
                                         : std::to_string(radius.size()) + " entit" +
                                               (radius.size() == 1 ? "y depends" : "ies depend") + " on it.";
    auto health = text(entity, "health");
    run.say("It is **" + (health.empty() ? std::string("not monitored") : health) + "**. " + affects +
            "\n\nPlan:\n1. Inspect `" + target + "`\n2. " + Verb + " it\n3. Verify it is healthy\n\n");
    auto command = commandFor(entity, verb->verb);
    run.tool("execute_action",
             {{"action", verb->verb},
              {"target", target},
              {"command", command},
              {"purpose", Verb + " " + target + " on the operator's request"}},
             [&](FleetState& s, std::string&) -> json {
                 auto execId = createGatedExecution(app, s, sid, entity, verb->verb, command, verb->destructive);
                 setStep(app, sid, planOf(s, sid)[1], "blocked", execId);
                 return "Execution " + execId + " requires approval" +
                        (verb->destructive ? ": DESTRUCTIVE action " : ": ") + verb->verb + " on " + target + ".";
             });
    run.live("entity.touched", {{"slug", target}, {"tool", "execute_action"}});
    app.fleet().with([&](FleetState& s) { setTaskStatus(app, s, sid, "awaiting_input"); });
    if (verb->destructive)
        run.say(
            "This is **destructive**, so it waits for you. Confirm it in the card below, on the Operations page, or "
            "type "
            "\"I confirm\".");
    else
        run.say("It needs your approval: approve it in the card below or on the Operations page, and I'll run it.");
    return true;
}

bool velisConfirm(ChatRun& run, const std::string& message) {
    if (!std::regex_search(lower(message), std::regex(R"(\bi confirm\b)"))) return false;
    auto& app = run.app();
    std::string execId, target, refusal;
    app.fleet().with([&](FleetState& s) {
        for (auto& e : s.executions)
            if (text(e, "session_id") == run.session() && text(e, "status") == "pending_approval") {
                execId = text(e, "id"), target = text(e, "target");
                break;
            }
        if (execId.empty()) return;
        if (auto decided = decide(app, s, execId, "approve"); !decided) refusal = decided.error().message;
    });
    run.sessionEvent();
    if (execId.empty())
        run.say("There is nothing waiting for your confirmation in this task.");
    else if (!refusal.empty())
        run.say("I could not run it on `" + target + "`: " + refusal + ".");
    else
        run.say("Confirmed. Running it on `" + target + "` now — I'll report back when it is done.");
    return true;
}

bool velisAnswer(ChatRun& run, const std::string& message) {
    auto& app = run.app();
    bool answered = app.fleet().with([&](FleetState& s) {
        std::string qid;
        auto& qs = s.questions;
        if (qs.contains(run.session()))
            for (auto& q : qs[run.session()])
                if (text(q, "status") == "open") qid = text(q, "id");
        return !qid.empty() && answerQuestion(app, s, run.session(), qid, message).has_value();
    });
    if (!answered) return false;
    run.sessionEvent();
    run.say("Thanks — going on with: *" + message + "*.");
    return true;
}

bool velisAsk(ChatRun& run, const std::string& message) {
    auto lc = lower(message);
    if (!has(lc, {"clean up", "cleanup", "free up", "prune", "tidy"})) return false;
    auto& app = run.app();
    auto sid = run.session();
    auto target = firstSlug(findSlugs(lc));
    app.fleet().with([&](FleetState& s) {
        // Without a known target, ask about the main storage pool (or any storage there is).
        if (!target.empty() && s.entityBySlug(target)) return;
        target.clear();
        for (auto type : {"pool", "nas", "dataset", "host"})
            for (const auto& e : s.entities)
                if (target.empty() && text(e, "type") == type) target = text(e, "slug");
    });
    if (target.empty()) return false;
    run.say("Let me look at `" + target + "` first.\n\n");
    run.tool("get_entity", {{"slug_or_id", target}}, [&](FleetState& s, std::string& error) -> json {
        auto e = tools::getEntity(s, target);
        if (!e) error = "entity not found: " + target;
        return e.value_or(json());
    });
    run.tool("query_metrics", {{"entity", target}, {"metric", "used"}},
             [&](FleetState& s, std::string&) { return tools::queryMetrics(s, target, "used"); });
    run.live("entity.touched", {{"slug", target}, {"tool", "query_metrics"}});
    std::string prompt = "How far back should I keep snapshots on " + target + "?";
    json options = {"Keep the last 7 days", "Keep the last 30 days", "Don't delete anything"};
    std::string why = "Deleting snapshots cannot be undone, and I don't know which restore points you still need.";
    app.fleet().with([&](FleetState& s) {
        proposeSteps(app, s, sid,
                     {{"Measure space used on " + target, "Snapshots and datasets"},
                      {"Decide what to keep", "Ask the operator"}},
                     target, false);
        auto& plan = planOf(s, sid);
        setStep(app, sid, plan[0], "done");
        setStep(app, sid, plan[1], "blocked");
        auto qid = "q_" + randomToken(9);
        auto& qs = s.questions;
        if (!qs.contains(sid)) qs[sid] = json::array();
        qs[sid].push_back({{"id", qid},
                           {"prompt", prompt},
                           {"context", {{"why", why}, {"options", options}, {"entities", {target}}}},
                           {"status", "open"},
                           {"created_at", isoNow()}});
        app.bus().publish(
            "question.raised",
            {{"question_id", qid}, {"prompt", prompt}, {"why", why}, {"options", options}, {"entities", {target}}},
            sid);
        setTaskStatus(app, s, sid, "awaiting_input");
    });
    run.say("I need a decision before I delete anything: **" + prompt +
            "** Answer in the task panel, or just reply here.");
    return true;
}

namespace {

// The forms a card takes besides its usual one: data asked for by __renderer from a tool the console has no card
// for, a failed call, an empty list and a null data key.
void velisCardVariants(ChatRun& run, std::string slug) {
    if (slug.empty()) slug = "host:hv-01";
    run.tool("describe_impact", {{"slug", slug}}, [&](FleetState& s, std::string&) -> json {
        return {{"__renderer", "blast_radius"}, {"data", tools::blastRadius(s, slug)}};
    });
    auto missing = slug + "-gone";
    run.tool("get_entity", {{"slug_or_id", missing}}, [&](FleetState&, std::string& error) -> json {
        error = "entity not found: " + missing;
        return nullptr;
    });
    run.tool("list_entities", {{"type", "starship"}},
             [&](FleetState& s, std::string&) { return tools::listEntities(s, "starship"); });
    run.tool("get_state_snapshot", json::object(), [&](FleetState&, std::string&) -> json {
        return {{"data", nullptr}};
    });
    run.say("Four cards in their other forms: a blast radius asked for by `__renderer`, a failed lookup of `" +
            missing + "`, an empty list and a snapshot without data.");
}

}  // namespace

void velisInform(ChatRun& run, const std::string& message) {
    auto lc = lower(message);
    auto slugs = findSlugs(lc);
    auto slug = firstSlug(slugs);
    if (has(lc, {"card variants"})) {
        velisCardVariants(run, slug);
    } else if (has(lc, {"health", "how is", "how are", "status"}) && slug.empty()) {
        auto r = run.tool("get_health_summary", json::object(),
                          [&](FleetState& s, std::string&) { return tools::healthSummary(s); });
        int good = 0;
        for (const auto& x : r) good += text(x, "health") == "healthy";
        run.say("**" + std::to_string(good) + "** of " + std::to_string(r.size()) + " monitored entities are healthy.");
    } else if (has(lc, {"blast radius", "depends on", "what breaks", "impact"}) && !slug.empty()) {
        auto r = run.tool("get_blast_radius", {{"slug", slug}},
                          [&](FleetState& s, std::string&) { return tools::blastRadius(s, slug); });
        run.say(r.empty() ? "Nothing depends on `" + slug + "`."
                          : std::to_string(r.size()) + " entities would be affected if `" + slug + "` went down.");
    } else if (has(lc, {"history", "what changed", "changes", "activity"}) && !slug.empty()) {
        auto r = run.tool("get_change_history", {{"slug", slug}},
                          [&](FleetState& s, std::string&) { return tools::changeHistory(s, slug); });
        run.say(r.empty() ? "I have no recorded changes for `" + slug + "`."
                          : "Here are the latest " + std::to_string(r.size()) + " changes on `" + slug + "`.");
    } else if (has(lc, {"metric", "cpu", "memory", "load", "disk"}) && !slug.empty()) {
        std::string metric = has(lc, {"cpu"}) ? "cpu" : has(lc, {"memory"}) ? "mem" : has(lc, {"disk"}) ? "disk" : "";
        auto r = run.tool("query_metrics", {{"entity", slug}, {"metric", metric}},
                          [&](FleetState& s, std::string&) { return tools::queryMetrics(s, slug, metric); });
        run.say(r.empty() ? "I have no samples of that for `" + slug + "`."
                          : "The latest samples of `" + text(r[0], "metric") + "` on `" + slug + "`.");
    } else if (has(lc, {"lxc", "container"})) {
        auto r = run.tool("list_lxcs", json::object(), [&](FleetState& s, std::string&) { return tools::listLxcs(s); });
        run.say("You run **" + std::to_string(r.size()) + "** LXC containers.");
    } else if (has(lc, {"search", "runbook", "doc", "knowledge", "how do i"})) {
        auto q = message;
        for (auto w : {"search", "runbooks", "runbook", "for", "docs", "knowledge"})
            if (auto p = lower(q).find(w); p != std::string::npos) q.erase(p, std::strlen(w));
        auto r = run.tool("search_knowledge", {{"query", q}},
                          [&](FleetState& s, std::string&) { return tools::searchKnowledge(s, q); });
        run.say(r.empty() ? "I found nothing in the knowledge base about that."
                          : "I found **" + std::to_string(r.size()) + "** notes that match.");
    } else if (has(lc, {"snapshot", "overview", "fleet", "everything"})) {
        auto r = run.tool("get_state_snapshot", json::object(),
                          [&](FleetState& s, std::string&) { return tools::stateSnapshot(s); });
        run.say("A snapshot of all " + std::to_string(r.size()) + " entities I watch.");
    } else if (has(lc, {"list", "show all", "which"})) {
        std::string type;
        for (auto t : {"host", "service", "check", "lxc", "storage", "network", "document", "runbook"})
            if (lc.find(t) != std::string::npos) {
                type = t;
                break;
            }
        auto r = run.tool("list_entities", {{"type", type}},
                          [&](FleetState& s, std::string&) { return tools::listEntities(s, type); });
        run.say(std::to_string(r.size()) + " entities" + (type.empty() ? "" : " of type `" + type + "`") + ".");
    } else if (!slug.empty()) {
        auto e = run.tool("get_entity", {{"slug_or_id", slug}}, [&](FleetState& s, std::string& error) -> json {
            auto x = tools::getEntity(s, slug);
            if (!x) error = "entity not found: " + slug;
            return x.value_or(json());
        });
        run.say(e.is_null() ? "I don't know `" + slug + "`."
                            : "`" + slug + "` is a " + text(e, "type") + ", currently **" +
                                  (e.contains("health") ? text(e, "health") : "not monitored") + "**.");
    } else {
        auto r = run.tool("get_health_summary", json::object(),
                          [&](FleetState& s, std::string&) { return tools::healthSummary(s); });
        int bad = 0;
        for (const auto& x : r) bad += text(x, "health") != "healthy";
        run.say(
            "Here is the health of the fleet: **" + std::to_string(r.size() - bad) + "** of " +
            std::to_string(r.size()) +
            " monitored entities are healthy.\n\nI can also:\n- list containers or services\n- search the runbooks\n"
            "- show a blast radius, metrics or change history of an entity\n- restart, reboot or clean up things (with "
            "your approval)");
    }
}

}  // namespace sim
