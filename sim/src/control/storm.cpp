// Signals raised on demand for the console's tests: one at a time, or a storm of them at a steady rate.
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "app.h"
#include "control/signals.h"
#include "util.h"

namespace sim {

namespace {

const std::set<std::string> severities{"critical", "warning", "info"};

// Raises the signal, or fires it again when it exists (one occurrence more, seen now, raised again), keeps the list
// newest first and announces it.
void raiseSignal(App& app, FleetState& fleet, const std::string& id, const std::string& severity,
                 const std::string& kind, const std::string& target) {
    json sig;
    auto& list = fleet.signals;
    auto found = std::find_if(list.begin(), list.end(), [&](const json& record) { return text(record, "id") == id; });
    if (found != list.end()) {
        // Taken out of the list here and put back at the front below. A known signal keeps its own
        // kind, severity and target; the arguments for these are ignored.
        sig = std::move(*found);
        list.erase(found);
        sig["occurrence_count"] = sig.value("occurrence_count", 0) + 1;
        sig.erase("mute_until");
    } else {
        sig = {{"id", id}, {"kind", kind}, {"severity", severity}, {"occurrence_count", 1}};
        if (!target.empty()) {
            sig["target"] = target;
            // The target is stored even when no entity has that slug; only entity_id is then left
            // out.
            if (auto* entity = fleet.entityBySlug(target)) sig["entity_id"] = text(*entity, "id");
        }
    }
    sig["state"] = "raised";
    sig["last_seen_at"] = isoNow();
    // Built before `sig` is moved into the list. The severity comes from the record, since a
    // signal fired again may differ from the argument.
    json data{{"id", id}, {"severity", text(sig, "severity")}, {"state", "raised"}};
    if (sig.contains("target")) data["target"] = sig["target"];
    fleet.signals.insert(fleet.signals.begin(), std::move(sig));
    app.bus().publish("signal.raised", std::move(data));
}

// The progress of one storm, kept alive by the shared pointer in each scheduled callback.
struct Storm {
    int rate = 0;
    long total = 0;
    long sent = 0;
    // How many different ids the events are spread over.
    int signals = 0;
    std::string severity;
    std::chrono::steady_clock::time_point start;
    // The fleet's generation at the start; once it differs, the storm stops.
    unsigned long generation = 0;
};

constexpr auto stormBeat = std::chrono::milliseconds(10);

// Each beat sends what is due by the clock, so a late beat catches up; a reset ends the storm.
void stormBeatStep(App& app, const std::shared_ptr<Storm>& storm) {
    if (app.stopping()) return;
    bool stale = app.fleet().with([&](FleetState& fleet) {
        if (fleet.generation != storm->generation) return true;
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - storm->start);
        // Counts from the start, not from the last beat: at 250 a second, 30 ms make 7 due and 100
        // ms make 25. The total caps it.
        long due = std::min(storm->total, static_cast<long>(elapsed.count() * storm->rate / 1000));
        for (; storm->sent < due; ++storm->sent)
            raiseSignal(app, fleet, "sig_storm_" + std::to_string(storm->sent % storm->signals), storm->severity,
                        "event_storm", {});
        return false;
    });
    // Schedules the next beat only while events remain, so a finished or stale storm ends by
    // itself.
    if (!stale && storm->sent < storm->total)
        app.scheduler().after(stormBeat, [&app, storm] { stormBeatStep(app, storm); });
}

Result<long> wholeNumber(const json& body, const char* key, long fallback, long lo, long hi) {
    // The fallback is returned without a range check.
    if (!body.contains(key)) return fallback;
    if (!body[key].is_number_integer() || body[key].get<long>() < lo || body[key].get<long>() > hi)
        return fail(ErrorCode::BadRequest, std::string(key) + " must be a whole number from " + std::to_string(lo) +
                                               " to " + std::to_string(hi));
    return body[key].get<long>();
}

Result<std::string> severityOf(const json& body) {
    if (!body.contains("severity")) return std::string("warning");
    if (!body["severity"].is_string() || !severities.count(body["severity"].get<std::string>()))
        return fail(ErrorCode::BadRequest, "severity must be critical, warning or info");
    return body["severity"].get<std::string>();
}

}  // namespace

Result<Reply> raiseSignalCall(Call& call) {
    const auto& body = call.body;
    for (auto key : {"id", "kind", "target"})
        if (body.contains(key) && !body[key].is_string())
            return fail(ErrorCode::BadRequest, std::string(key) + " must be text");
    // Safe to read as text only after the loop above has refused other types.
    if (body.value("id", std::string{}).empty()) return fail(ErrorCode::BadRequest, "id is required");
    auto severity = severityOf(body);
    if (!severity) return fail(std::move(severity).error());
    auto id = body["id"].get<std::string>();
    return call.app.fleet().with([&](FleetState& fleet) {
        raiseSignal(call.app, fleet, id, *severity, body.value("kind", std::string("raised_by_control")),
                    body.value("target", std::string{}));
        // The lookup finds the record because raiseSignal has just put it in the list, within the
        // same with() call.
        return jsonReply(*findBy(fleet.signals, "id", id));
    });
}

Result<Reply> stormCall(Call& call) {
    const auto& body = call.body;
    if (!body.contains("rate") || !body.contains("seconds"))
        return fail(ErrorCode::BadRequest, "rate and seconds are required");
    // The fallback 0 is out of range but is never used, as both keys were required above.
    auto rate = wholeNumber(body, "rate", 0, 1, 5000);
    auto seconds = wholeNumber(body, "seconds", 0, 1, 60);
    auto signals = wholeNumber(body, "signals", 20, 1, 200);
    auto severity = severityOf(body);
    for (const auto* bad : {&rate, &seconds, &signals})
        if (!*bad) return fail(bad->error());
    if (!severity) return fail(std::move(severity).error());
    auto storm = std::make_shared<Storm>();
    storm->rate = static_cast<int>(*rate);
    // At most 5000 * 60 = 300000 events.
    storm->total = *rate * *seconds;
    storm->signals = static_cast<int>(*signals);
    storm->severity = *severity;
    storm->start = std::chrono::steady_clock::now();
    // Taken before the first beat is scheduled, so a reset in between already ends the storm. A
    // storm still running is not stopped, and the two share their sig_storm_ ids.
    storm->generation = call.app.fleet().with([](FleetState& fleet) { return fleet.generation; });
    call.app.scheduler().after(stormBeat, [&app = call.app, storm] { stormBeatStep(app, storm); });
    // Gives the number of events planned; the answer does not wait for them.
    return jsonReply({{"events", storm->total}, {"signals", storm->signals}});
}

}  // namespace sim
