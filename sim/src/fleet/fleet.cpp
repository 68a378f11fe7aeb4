/*
 * Loads the seed records, builds the working state from them with their times moved to the
 * present, and answers lookups and counts on it. The seed is kept unshifted beside the state, so
 * each reset starts from the same data; with a maker, the maker is run again instead. The lookup
 * indexes hold positions in the lists and are rebuilt on use when their list has changed. They and
 * the cached summary are part of the state, so a reset discards them too.
 */
#include "fleet/fleet.h"

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include "util.h"

namespace sim {

namespace {

// Ties a file name to the FleetState member it fills, so that loading, resetting and writing can
// share one table. isObject says which JSON kind the file must hold, and has to agree with the
// member's default.
struct SeedFile {
    const char* name;
    json FleetState::*member;
    bool isObject;
};

constexpr SeedFile seedFiles[] = {
    {"entity_types.json", &FleetState::entityTypes, false},
    {"entities.json", &FleetState::entities, false},
    {"relationships.json", &FleetState::relationships, false},
    {"checks.json", &FleetState::checks, false},
    {"metrics.json", &FleetState::metrics, false},
    {"events.json", &FleetState::events, false},
    {"signals.json", &FleetState::signals, false},
    {"approvals.json", &FleetState::approvals, false},
    {"executions.json", &FleetState::executions, false},
    {"activity.json", &FleetState::activity, false},
    {"audit.json", &FleetState::audit, false},
    {"knowledge.json", &FleetState::knowledge, false},
    {"sessions.json", &FleetState::sessions, false},
    {"messages.json", &FleetState::messages, true},
    {"plans.json", &FleetState::plans, true},
    {"questions.json", &FleetState::questions, true},
    {"session_activity.json", &FleetState::sessionActivity, true},
    {"learning_timeline.json", &FleetState::timeline, false},
    {"learning_trend.json", &FleetState::trend, false},
    {"patterns.json", &FleetState::patterns, false},
    {"skills.json", &FleetState::skills, false},
};

// Checks only the shape, ten characters such as 2026-12-01. Whether month and day exist is left to
// parseIsoTime.
bool looksLikeDate(const std::string& textValue) {
    if (textValue.size() != 10 || textValue[4] != '-' || textValue[7] != '-') return false;
    for (size_t index : {0, 1, 2, 3, 5, 6, 8, 9})
        if (textValue[index] < '0' || textValue[index] > '9') return false;
    return true;
}

// Shifts every ISO 8601 timestamp string inside value by the given seconds, and date-only strings by days.
void shiftTimes(json& value, std::chrono::seconds by, int days) {
    if (value.is_object() || value.is_array()) {
        for (auto& item : value) shiftTimes(item, by, days);
    } else if (value.is_string()) {
        const auto& textValue = value.get_ref<const std::string&>();
        // The size test comes first because it makes the index reads valid. 20 characters is the
        // shortest full form, as in 2026-12-01T12:00:00Z; 35 leaves room for nine decimals and an
        // offset. Text that does not parse stays as it was.
        if (textValue.size() >= 20 && textValue.size() <= 35 && textValue[4] == '-' && textValue[10] == 'T') {
            if (auto time = parseIsoTime(textValue))
                value = isoTime(*time + by, textValue.find('.') != std::string::npos);
        } else if (looksLikeDate(textValue)) {
            // Read as midnight UTC, moved by whole days and cut back to the ten date characters.
            if (auto time = parseIsoTime(textValue + "T00:00:00Z"))
                value = isoTime(*time + std::chrono::days(days)).substr(0, 10);
        }
    }
}

}  // namespace

// A linear search that returns the first match and skips elements that are not objects. The
// pointer goes into the array, so it lasts only until the array grows, shrinks or is replaced.
json* findBy(json& array, std::string_view key, std::string_view value) {
    if (!array.is_array()) return nullptr;
    for (auto& item : array) {
        if (!item.is_object()) continue;
        auto it = item.find(key);
        if (it != item.end() && it->is_string() && it->get_ref<const std::string&>() == value) return &item;
    }
    return nullptr;
}

std::string text(const json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

std::string_view textView(const json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                                 : std::string_view{};
}

Fleet::Fleet(const std::string& dataDir, FleetMaker maker) : maker_(maker) {
    namespace fs = std::filesystem;
    // With a maker the span is empty and no file is read. Otherwise a file that is missing or
    // unusable adds a line to the report and loading goes on; its list is then left at its empty
    // default.
    for (const auto& file : maker ? std::span<const SeedFile>{} : std::span{seedFiles}) {
        auto path = fs::path(dataDir) / file.name;
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            report_.push_back(std::string(file.name) + ": missing");
            continue;
        }
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        // Parsing with exceptions turned off gives a discarded value for bad JSON, which the next
        // test catches.
        json value = json::parse(ss.str(), nullptr, false);
        if (value.is_discarded()) {
            report_.push_back(std::string(file.name) + ": not valid JSON, skipped");
            continue;
        }
        if (file.isObject ? !value.is_object() : !value.is_array()) {
            report_.push_back(std::string(file.name) + ": expected " + (file.isObject ? "an object" : "an array") +
                              ", skipped");
            continue;
        }
        // Stored with its original times. Shifting happens on a copy in reset, so shifts do not
        // add up over several resets.
        seed_[file.name] = std::move(value);
    }
    reset();
}

std::vector<std::string> Fleet::writeSeedFiles(const std::string& dir) {
    std::vector<std::string> failed;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Seed files are written against the seed's reference instant, which loading moves to now.
    FleetState seed;
    // Making the fleet for the reference instant, not for now, gives files that a later load can
    // shift like any other seed.
    if (maker_) maker_(seed, *parseIsoTime(seedReference));
    for (const auto& file : seedFiles) {
        std::ofstream out(std::filesystem::path(dir) / file.name);
        if (maker_) {
            out << (seed.*file.member).dump() << "\n";
        } else if (auto found = seed_.find(file.name); found != seed_.end()) {
            // Comes from the seed as loaded, so changes made at run time are not in it. A file
            // that was not loaded is not written and does not count as failed.
            out << found->second.dump() << "\n";
        } else {
            continue;
        }
        // A failed open leaves the stream in a bad state as well, so this one test covers both
        // opening and writing.
        if (!out) failed.push_back(file.name);
    }
    return failed;
}

void Fleet::reset() {
    using namespace std::chrono;
    auto reference = *parseIsoTime(seedReference);
    auto now = Clock::now();
    // Timestamps move by the exact number of seconds, while bare dates move by the difference in
    // UTC calendar days. With now at 2026-12-03T06:00Z the gap is 42 hours, which is only one full
    // day, but the calendar difference is 2. The date 2026-12-01 thus becomes 2026-12-03, the same
    // day as a timestamp at the reference instant.
    auto by = duration_cast<seconds>(now - reference);
    int days = static_cast<int>(
        duration_cast<std::chrono::days>(floor<std::chrono::days>(now) - floor<std::chrono::days>(reference)).count());
    std::lock_guard lock(mu_);
    // Carried over the wipe below; a fresh FleetState would start at 0 again and stale work could
    // no longer be told apart.
    auto generation = state_.generation + 1;
    state_ = FleetState{};
    state_.generation = generation;
    if (maker_) return maker_(state_, now);
    for (const auto& file : seedFiles) {
        auto it = seed_.find(file.name);
        if (it == seed_.end()) continue;
        // A copy, because the seed must remain unshifted for the next reset.
        json copy = it->second;
        shiftTimes(copy, by, days);
        state_.*file.member = std::move(copy);
    }
}

// Identifies a list by the address of its elements and its size, which is cheap enough to compare
// on every lookup. Editing a record in place does not change the stamp. Empty lists share the
// default stamp, so they need no index built.
FleetState::ListStamp FleetState::stampOf(const json& list) {
    if (!list.is_array() || list.empty()) return {nullptr, 0};
    return {list.get_ref<const json::array_t&>().data(), list.size()};
}

void FleetState::indexEntities() {
    entityBySlug_.clear();
    entityById_.clear();
    for (size_t at = 0; at < entities.size(); ++at) {
        // emplace keeps the first position for a repeated slug or id, the same record that findBy
        // would return.
        entityBySlug_.emplace(text(entities[at], "slug"), at);
        entityById_.emplace(text(entities[at], "id"), at);
    }
    entitiesIndexed_ = stampOf(entities);
}

void FleetState::indexRelations() {
    relationsFrom_.clear();
    relationsTo_.clear();
    // Walking the list from the front keeps the positions under each slug in list order.
    for (size_t at = 0; at < relationships.size(); ++at) {
        relationsFrom_[text(relationships[at], "source")].push_back(at);
        relationsTo_[text(relationships[at], "target")].push_back(at);
    }
    relationsIndexed_ = stampOf(relationships);
}

namespace {

// The entity at the position an index holds for key, when it still has that key there.
json* indexed(json& entities, const std::unordered_map<std::string, size_t>& index, std::string_view key,
              std::string_view field) {
    auto found = index.find(std::string(key));
    // The index may be older than the list, so the position is checked against the size, and the
    // record found there must still carry the key.
    if (found == index.end() || found->second >= entities.size()) return nullptr;
    auto& entity = entities[found->second];
    return text(entity, field) == key ? &entity : nullptr;
}

}  // namespace

json* FleetState::entityIndexed(const std::unordered_map<std::string, size_t>& index, std::string_view key,
                                std::string_view field) {
    if (!entities.is_array()) return nullptr;
    // A changed stamp rebuilds both indexes before the lookup. If the stamp is equal but the
    // record at that position has another key, as after two entities swap places, one more rebuild
    // finds it. A key the index lacks gives null with no second rebuild, which keeps misses cheap.
    if (!(stampOf(entities) == entitiesIndexed_)) indexEntities();
    if (auto* entity = indexed(entities, index, key, field)) return entity;
    if (!index.contains(std::string(key))) return nullptr;
    indexEntities();  // moved within a list of the same size
    return indexed(entities, index, key, field);
}

json* FleetState::entityBySlug(std::string_view slug) { return entityIndexed(entityBySlug_, slug, "slug"); }
json* FleetState::entityById(std::string_view id) { return entityIndexed(entityById_, id, "id"); }

// The slug wins when a key is the slug of one entity and the id of another.
json* FleetState::entityBySlugOrId(std::string_view key) {
    auto* entity = entityBySlug(key);
    return entity ? entity : entityById(key);
}

// Returns a reference into the index, or to a shared empty list for an unknown slug. A later
// rebuild ends the life of the former, so it should not be kept across changes to relationships.
const std::vector<size_t>& FleetState::relationsAt(const RelationEnds& ends, const std::string& slug) {
    static const std::vector<size_t> none;
    if (!(stampOf(relationships) == relationsIndexed_)) indexRelations();
    auto found = ends.find(slug);
    return found == ends.end() ? none : found->second;
}

const std::vector<size_t>& FleetState::relationsFrom(const std::string& slug) {
    return relationsAt(relationsFrom_, slug);
}
const std::vector<size_t>& FleetState::relationsTo(const std::string& slug) { return relationsAt(relationsTo_, slug); }

const json& FleetState::summaryAsOf(uint64_t lastEventId) {
    // The override is compared as well as the event id, so a change to it takes effect even
    // without an event. Before the first count the stored id is empty and equals no number, which
    // forces that count.
    if (summaryCountedAt_ != lastEventId || summaryOverrideCounted_ != summaryOverride) {
        summaryCounted_ = summary();
        summaryCountedAt_ = lastEventId;
        summaryOverrideCounted_ = summaryOverride;
    }
    return summaryCounted_;
}

// The map keys are views into the records, which holds only because the records do not change
// while this runs; counts copies the keys into the result.
json FleetState::summary() const {
    // Counted on views into the records and turned into JSON once: this runs for every header refresh.
    std::map<std::string_view, int> byType, byHealth, bySeverity;
    for (const auto& entity : entities) {
        if (auto type = textView(entity, "type"); !type.empty()) ++byType[type];
        auto reported = textView(entity, "health");
        if (reported.empty()) continue;
        // A health other than the three known ones counts as unknown, while an entity that reports
        // none is left out. The health counts can therefore add up to less than the number of
        // entities.
        ++byHealth[reported == "healthy" || reported == "degraded" || reported == "down" ? reported : "unknown"];
    }
    for (const auto& signal : signals) {
        auto state = textView(signal, "state");
        // Only these three states count as open here; a muted signal is left out.
        if (state != "raised" && state != "acknowledged" && state != "acting") continue;
        if (auto severity = textView(signal, "severity"); !severity.empty()) ++bySeverity[severity];
    }
    int pending = 0;
    for (const auto& approval : approvals) pending += textView(approval, "status") == "pending";
    // out brings the keys that must appear even at zero. Types start from an empty object, so only
    // those present are listed.
    auto counts = [](const std::map<std::string_view, int>& counted, json out) {
        for (const auto& [key, count] : counted) out[std::string(key)] = count;
        return out;
    };
    json out{{"entities_by_type", counts(byType, json::object())},
             {"health", counts(byHealth, {{"healthy", 0}, {"degraded", 0}, {"down", 0}, {"unknown", 0}})},
             {"signals_by_severity", counts(bySeverity, {{"critical", 0}, {"warning", 0}, {"info", 0}})},
             {"approvals_pending", pending}};
    // Applied last and by top-level key: an override for health replaces that whole object and is
    // not merged into its counts.
    for (const auto& [key, value] : summaryOverride.items()) out[key] = value;
    return out;
}

}  // namespace sim
