// What Velis says and does for one chat message.
#include <regex>

#include "api/operations.h"
#include "fleet/graph.h"
#include "util.h"
#include "velis/chat_run.h"
#include "velis/velis.h"

namespace sim {

namespace {

struct Verb {
    const char* pattern;
    const char* verb;
    bool destructive;
};

// Tried from top to bottom against the lower-cased message, so table order and not word order
// picks the verb: "reload or restart it" gives restart. The \b on both sides keeps "start" from
// matching inside "restart".
const Verb verbs[] = {
    {R"(\brestart\b)", "restart", false},    {R"(\breload\b)", "reload", false},
    {R"(\bstart\b)", "start", false},        {R"(\bstop\b)", "stop", false},
    {R"(\bupgrade\b)", "upgrade", false},    {R"(\bsnapshot\b)", "snapshot", false},
    {R"(\breboot\b)", "reboot", true},       {R"(\bdelete\b)", "delete", true},
    {R"(\bremove\b)", "remove", true},       {R"(\bdestroy\b)", "destroy", true},
    {R"(\bwipe\b)", "wipe", true},           {R"(\bpurge\b)", "purge", true},
    {R"(\broll ?back\b)", "rollback", true},
};

// Cuts at the first colon only: "lxc:web" gives "web", "a:b:c" gives "b:c", and a slug without a
// colon comes back whole.
std::string nameOf(const std::string& slug) {
    auto colon = slug.find(':');
    return colon == std::string::npos ? slug : slug.substr(colon + 1);
}

// Builds the command text shown in the plan and stored on the execution; nothing here runs it.
// What fits no special case becomes the verb and the name, so snapshot on a pool with the slug
// "pool:tank" gives "snapshot tank".
std::string commandFor(const json& target, const std::string& verb) {
    auto type = text(target, "type"), name = nameOf(text(target, "slug"));
    auto attrs = target.value("attributes", json::object());
    if (type == "service") return "systemctl " + verb + " " + name;
    if (type == "lxc") {
        // dump() writes a numeric pve_id as its digits, so 104 with restart gives "pct reboot
        // 104". Without the attribute the name takes its place. The is_object test covers
        // attributes that are present but null, which value() passes through as they are.
        auto id = attrs.is_object() && attrs.contains("pve_id") ? attrs["pve_id"].dump() : name;
        // The three words for removal lead to the same pct subcommand, while verbs other than
        // restart pass through by name: stop gives "pct stop 104".
        if (verb == "delete" || verb == "remove" || verb == "destroy") return "pct destroy " + id + " --purge";
        if (verb == "restart") return "pct reboot " + id;
        return "pct " + verb + " " + id;
    }
    if (type == "host" && verb == "reboot") return "ssh " + name + " systemctl reboot";
    if (verb == "upgrade") return "ssh " + name + " apt-get -y full-upgrade";
    return verb + " " + name;
}

std::string firstSlug(const std::vector<std::string>& slugs) { return slugs.empty() ? std::string{} : slugs.front(); }

// Matches substrings, not whole words, so "metric" also finds "metrics". lc must already be lower
// case, as must the words.
bool has(const std::string& lc, std::initializer_list<const char*> words) {
    for (auto word : words)
        if (lc.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

// Looks the target up, proposes a three-step plan and files an execution for its second step;
// onExecutionChanged carries the plan on from there. It needs both a verb and a slug, and when the
// message names several slugs it acts on the first one only.
bool velisAct(ChatRun& run, const std::string& message) {
    auto lc = lower(message);
    const Verb* verb = nullptr;
    for (const auto& candidate : verbs)
        if (std::regex_search(lc, std::regex(candidate.pattern))) {
            verb = &candidate;
            break;
        }
    auto slugs = findSlugs(lc);
    if (!verb || slugs.empty()) return false;
    auto target = slugs.front();
    auto& app = run.app();
    auto sid = run.session();
    run.say("I'll " + std::string(verb->verb) + " `" + target + "`. First, let me check its current state.\n\n");
    // What the callback returns comes back through run.tool, so an unknown slug shows here as
    // null.
    auto entity = run.tool("get_entity", {{"slug_or_id", target}}, [&](FleetState& fleet, std::string& error) -> json {
        auto found = tools::getEntity(fleet, target);
        if (!found) error = "entity not found: " + target;
        return found.value_or(json());
    });
    if (entity.is_null()) {
        run.say("I couldn't find `" + target +
                "` in the inventory, so I did nothing. Check the slug on the Explorer page.");
        // Closes the task right away, for there is no execution whose end could close it later.
        // The road still returns true, because the message has been answered.
        app.fleet().with([&](FleetState& fleet) {
            setTaskStatus(app, fleet, sid, "done", "failure", "Unknown target " + target + ".");
        });
        return true;
    }
    run.live("entity.touched", {{"slug", target}, {"tool", "get_entity"}});
    auto radius = run.tool("get_blast_radius", {{"slug", target}},
                           [&](FleetState& fleet, std::string&) { return tools::blastRadius(fleet, target); });
    // At most three dependants are reported as touched, while the sentence about them further down
    // counts them all.
    for (size_t index = 0; index < radius.size() && index < 3; ++index)
        run.live("entity.touched", {{"slug", radius[index]["slug"]}, {"tool", "get_blast_radius"}});
    std::string spoken = verb->verb;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    spoken[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(spoken[0])));
    // proposeSteps runs with appended false, so the new plan holds exactly these three steps, and
    // the fixed indexes 0 here and 1 further down fit them.
    app.fleet().with([&](FleetState& fleet) {
        proposeSteps(app, fleet, sid,
                     {{"Inspect " + target, "Read its state, health and dependants"},
                      {spoken + " " + target, commandFor(entity, verb->verb)},
                      {"Verify " + target, "Run its checks and confirm it is healthy"}},
                     target, false);
        setTaskStatus(app, fleet, sid, "executing");
        auto& plan = planOf(fleet, sid);
        // The lookups are over by now, so the step passes through running to done at once, which
        // sends both a started and a finished event.
        setStep(app, sid, plan[0], "running");
        setStep(app, sid, plan[0], "done");
    });
    // One dependant reads "1 entity depends on it.", three read "3 entities depend on it."
    std::string affects = radius.empty() ? "Nothing else depends on it."
                                         : std::to_string(radius.size()) + " entit" +
                                               (radius.size() == 1 ? "y depends" : "ies depend") + " on it.";
    auto health = text(entity, "health");
    run.say("It is **" + (health.empty() ? std::string("not monitored") : health) + "**. " + affects +
            "\n\nPlan:\n1. Inspect `" + target + "`\n2. " + spoken + " it\n3. Verify it is healthy\n\n");
    // Built from the same entity and verb as the plan's second step, so the command put up for
    // approval is the one the plan showed.
    auto command = commandFor(entity, verb->verb);
    run.tool("execute_action",
             {{"action", verb->verb},
              {"target", target},
              {"command", command},
              {"purpose", spoken + " " + target + " on the operator's request"}},
             [&](FleetState& fleet, std::string&) -> json {
                 // The execution has to be created first: its id goes into the step, and
                 // onExecutionChanged later finds the step by that id.
                 auto execId = createGatedExecution(app, fleet, sid, entity, verb->verb, command, verb->destructive);
                 setStep(app, sid, planOf(fleet, sid)[1], "blocked", execId);
                 return "Execution " + execId + " requires approval" +
                        (verb->destructive ? ": DESTRUCTIVE action " : ": ") + verb->verb + " on " + target + ".";
             });
    run.live("entity.touched", {{"slug", target}, {"tool", "execute_action"}});
    app.fleet().with([&](FleetState& fleet) { setTaskStatus(app, fleet, sid, "awaiting_input"); });
    // Both kinds are already held for approval; here the flag only changes how the reply asks for
    // it.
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
    // Lookup and decision share one lock, so the execution can't change state between them. The id
    // and target are copied out because the reply is spoken after the lock is released.
    app.fleet().with([&](FleetState& fleet) {
        // createGatedExecution puts new executions at the front, so of several pending ones it
        // made the first hit is the newest.
        for (auto& execution : fleet.executions)
            if (text(execution, "session_id") == run.session() && text(execution, "status") == "pending_approval") {
                execId = text(execution, "id"), target = text(execution, "target");
                break;
            }
        if (execId.empty()) return;
        if (auto decided = decide(app, fleet, execId, "approve"); !decided) refusal = decided.error().message;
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

// Takes the whole message as the answer to the session's open question, whatever it says. Returns
// false when no question is open or answerQuestion refuses.
bool velisAnswer(ChatRun& run, const std::string& message) {
    auto& app = run.app();
    bool answered = app.fleet().with([&](FleetState& fleet) {
        std::string qid;
        auto& qs = fleet.questions;
        // contains comes first because indexing a missing key would add an empty entry to the
        // state. The loop has no break, so with several open questions the last one in the list is
        // answered.
        if (qs.contains(run.session()))
            for (auto& question : qs[run.session()])
                if (text(question, "status") == "open") qid = text(question, "id");
        return !qid.empty() && answerQuestion(app, fleet, run.session(), qid, message).has_value();
    });
    if (!answered) return false;
    run.sessionEvent();
    run.say("Thanks — going on with: *" + message + "*.");
    return true;
}

// Looks at the target, then raises a question rather than an execution, since how much to keep is
// the operator's choice. answerQuestion takes over from there and files the prune execution if the
// answer allows one.
bool velisAsk(ChatRun& run, const std::string& message) {
    auto lc = lower(message);
    if (!has(lc, {"clean up", "cleanup", "free up", "prune", "tidy"})) return false;
    auto& app = run.app();
    auto sid = run.session();
    auto target = firstSlug(findSlugs(lc));
    app.fleet().with([&](FleetState& fleet) {
        // Without a known target, ask about the main storage pool (or any storage there is).
        if (!target.empty() && fleet.entityBySlug(target)) return;
        // Reached with no slug or an unknown one; clearing it lets the empty test in the loop keep
        // the first match.
        target.clear();
        // The outer order is the preference: a fleet with a host and a nas but no pool gives the
        // nas, wherever the two stand in the list.
        for (auto type : {"pool", "nas", "dataset", "host"})
            for (const auto& entity : fleet.entities)
                if (target.empty() && text(entity, "type") == type) target = text(entity, "slug");
    });
    if (target.empty()) return false;
    run.say("Let me look at `" + target + "` first.\n\n");
    run.tool("get_entity", {{"slug_or_id", target}}, [&](FleetState& fleet, std::string& error) -> json {
        auto found = tools::getEntity(fleet, target);
        if (!found) error = "entity not found: " + target;
        return found.value_or(json());
    });
    // The reply doesn't use the samples; the call is made for the tool result it sends to the
    // client.
    run.tool("query_metrics", {{"entity", target}, {"metric", "used"}},
             [&](FleetState& fleet, std::string&) { return tools::queryMetrics(fleet, target, "used"); });
    run.live("entity.touched", {{"slug", target}, {"tool", "query_metrics"}});
    std::string prompt = "How far back should I keep snapshots on " + target + "?";
    // The wording matters: the follow-up in answerQuestion looks for "don't" in the answer, which
    // is how the third option ends without a prune while the first two lead to one.
    json options = {"Keep the last 7 days", "Keep the last 30 days", "Don't delete anything"};
    std::string why = "Deleting snapshots cannot be undone, and I don't know which restore points you still need.";
    // Plan, question and status change under one lock, so nobody who takes it sees a waiting task
    // without its question.
    app.fleet().with([&](FleetState& fleet) {
        proposeSteps(app, fleet, sid,
                     {{"Measure space used on " + target, "Snapshots and datasets"},
                      {"Decide what to keep", "Ask the operator"}},
                     target, false);
        auto& plan = planOf(fleet, sid);
        setStep(app, sid, plan[0], "done");
        // Blocked without an execution id marks a step that waits for an answer, and
        // answerQuestion closes it by that sign.
        setStep(app, sid, plan[1], "blocked");
        auto qid = "q_" + randomToken(9);
        auto& qs = fleet.questions;
        if (!qs.contains(sid)) qs[sid] = json::array();
        // The target sits in a one-element array under context, and answerQuestion reads it back
        // as the first of the entities. The event below carries the same fields without the
        // context level.
        qs[sid].push_back({{"id", qid},
                           {"prompt", prompt},
                           {"context", {{"why", why}, {"options", options}, {"entities", {target}}}},
                           {"status", "open"},
                           {"created_at", isoNow()}});
        app.bus().publish(
            "question.raised",
            {{"question_id", qid}, {"prompt", prompt}, {"why", why}, {"options", options}, {"entities", {target}}},
            sid);
        setTaskStatus(app, fleet, sid, "awaiting_input");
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
    run.tool("describe_impact", {{"slug", slug}}, [&](FleetState& fleet, std::string&) -> json {
        return {{"__renderer", "blast_radius"}, {"data", tools::blastRadius(fleet, slug)}};
    });
    auto missing = slug + "-gone";
    // No lookup takes place: the error is set outright, so the failed card appears whatever the
    // fleet holds.
    run.tool("get_entity", {{"slug_or_id", missing}}, [&](FleetState&, std::string& error) -> json {
        error = "entity not found: " + missing;
        return nullptr;
    });
    run.tool("list_entities", {{"type", "starship"}},
             [&](FleetState& fleet, std::string&) { return tools::listEntities(fleet, "starship"); });
    run.tool("get_state_snapshot", json::object(), [&](FleetState&, std::string&) -> json {
        return {{"data", nullptr}};
    });
    run.say("Four cards in their other forms: a blast radius asked for by `__renderer`, a failed lookup of `" +
            missing + "`, an empty list and a snapshot without data.");
}

}  // namespace

// The first branch that fits wins, so their order is part of the behaviour. Several need a slug
// and the health summary needs its absence: "how is host:hv-01" passes that one by and comes down
// to the single-entity branch. The last branch takes what is left and tells the user what can be
// asked.
void velisInform(ChatRun& run, const std::string& message) {
    auto lc = lower(message);
    auto slugs = findSlugs(lc);
    auto slug = firstSlug(slugs);
    if (has(lc, {"card variants"})) {
        velisCardVariants(run, slug);
    } else if (has(lc, {"health", "how is", "how are", "status"}) && slug.empty()) {
        auto result = run.tool("get_health_summary", json::object(),
                               [&](FleetState& fleet, std::string&) { return tools::healthSummary(fleet); });
        int good = 0;
        for (const auto& row : result) good += text(row, "health") == "healthy";
        run.say("**" + std::to_string(good) + "** of " + std::to_string(result.size()) +
                " monitored entities are healthy.");
    } else if (has(lc, {"blast radius", "depends on", "what breaks", "impact"}) && !slug.empty()) {
        auto result = run.tool("get_blast_radius", {{"slug", slug}},
                               [&](FleetState& fleet, std::string&) { return tools::blastRadius(fleet, slug); });
        run.say(result.empty()
                    ? "Nothing depends on `" + slug + "`."
                    : std::to_string(result.size()) + " entities would be affected if `" + slug + "` went down.");
    } else if (has(lc, {"history", "what changed", "changes", "activity"}) && !slug.empty()) {
        auto result = run.tool("get_change_history", {{"slug", slug}},
                               [&](FleetState& fleet, std::string&) { return tools::changeHistory(fleet, slug); });
        run.say(result.empty()
                    ? "I have no recorded changes for `" + slug + "`."
                    : "Here are the latest " + std::to_string(result.size()) + " changes on `" + slug + "`.");
    } else if (has(lc, {"metric", "cpu", "memory", "load", "disk"}) && !slug.empty()) {
        // One metric is asked for, cpu before memory before disk, so "cpu and disk" gives cpu.
        // "load" or "metric" alone picks none, which is why the reply takes the metric's name from
        // the first row.
        std::string metric = has(lc, {"cpu"}) ? "cpu" : has(lc, {"memory"}) ? "mem" : has(lc, {"disk"}) ? "disk" : "";
        auto result =
            run.tool("query_metrics", {{"entity", slug}, {"metric", metric}},
                     [&](FleetState& fleet, std::string&) { return tools::queryMetrics(fleet, slug, metric); });
        run.say(result.empty() ? "I have no samples of that for `" + slug + "`."
                               : "The latest samples of `" + text(result[0], "metric") + "` on `" + slug + "`.");
    } else if (has(lc, {"lxc", "container"})) {
        auto result = run.tool("list_lxcs", json::object(),
                               [&](FleetState& fleet, std::string&) { return tools::listLxcs(fleet); });
        run.say("You run **" + std::to_string(result.size()) + "** LXC containers.");
    } else if (has(lc, {"search", "runbook", "doc", "knowledge", "how do i"})) {
        auto query = message;
        // The lower-cased copy is made anew for each word because an erase shifts the positions.
        // "runbooks" stands before "runbook" so that no stray "s" is left: "Search runbooks for
        // backup" shrinks to "backup" with leading spaces.
        for (auto word : {"search", "runbooks", "runbook", "for", "docs", "knowledge"})
            if (auto at = lower(query).find(word); at != std::string::npos) query.erase(at, std::strlen(word));
        auto result = run.tool("search_knowledge", {{"query", query}},
                               [&](FleetState& fleet, std::string&) { return tools::searchKnowledge(fleet, query); });
        run.say(result.empty() ? "I found nothing in the knowledge base about that."
                               : "I found **" + std::to_string(result.size()) + "** notes that match.");
    } else if (has(lc, {"snapshot", "overview", "fleet", "everything"})) {
        auto result = run.tool("get_state_snapshot", json::object(),
                               [&](FleetState& fleet, std::string&) { return tools::stateSnapshot(fleet); });
        run.say("A snapshot of all " + std::to_string(result.size()) + " entities I watch.");
    } else if (has(lc, {"list", "show all", "which"})) {
        std::string type;
        // The first name in this list that occurs in the message wins, and plurals match too:
        // "show all hosts" gives host. With no match the type stays empty and the reply leaves it
        // out.
        for (auto typeName : {"host", "service", "check", "lxc", "storage", "network", "document", "runbook"})
            if (lc.find(typeName) != std::string::npos) {
                type = typeName;
                break;
            }
        auto result = run.tool("list_entities", {{"type", type}},
                               [&](FleetState& fleet, std::string&) { return tools::listEntities(fleet, type); });
        run.say(std::to_string(result.size()) + " entities" + (type.empty() ? "" : " of type `" + type + "`") + ".");
    } else if (!slug.empty()) {
        auto entity =
            run.tool("get_entity", {{"slug_or_id", slug}}, [&](FleetState& fleet, std::string& error) -> json {
                auto found = tools::getEntity(fleet, slug);
                if (!found) error = "entity not found: " + slug;
                return found.value_or(json());
            });
        run.say(entity.is_null() ? "I don't know `" + slug + "`."
                                 : "`" + slug + "` is a " + text(entity, "type") + ", currently **" +
                                       (entity.contains("health") ? text(entity, "health") : "not monitored") + "**.");
    } else {
        auto result = run.tool("get_health_summary", json::object(),
                               [&](FleetState& fleet, std::string&) { return tools::healthSummary(fleet); });
        int bad = 0;
        // Counts whatever is not exactly "healthy"; 2 such rows of 10 read as "8 of 10" in the
        // reply.
        for (const auto& row : result) bad += text(row, "health") != "healthy";
        run.say(
            "Here is the health of the fleet: **" + std::to_string(result.size() - bad) + "** of " +
            std::to_string(result.size()) +
            " monitored entities are healthy.\n\nI can also:\n- list containers or services\n- search the runbooks\n"
            "- show a blast radius, metrics or change history of an entity\n- restart, reboot or clean up things (with "
            "your approval)");
    }
}

}  // namespace sim
