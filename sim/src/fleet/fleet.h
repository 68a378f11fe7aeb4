#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sim {

using json = nlohmann::json;

// The server's whole state, records in their wire form. Reached only through Fleet::with, under its lock.
struct FleetState {
    json entityTypes = json::array();
    json entities = json::array();
    json relationships = json::array();
    json checks = json::array();
    json metrics = json::array();
    json events = json::array();
    json signals = json::array();
    json approvals = json::array();
    json executions = json::array();
    json activity = json::array();
    json audit = json::array();
    json knowledge = json::array();
    json sessions = json::array();
    json messages = json::object();
    json plans = json::object();
    json questions = json::object();
    json sessionActivity = json::object();
    json timeline = json::array();
    json trend = json::array();
    json patterns = json::array();
    json skills = json::array();
    json summaryOverride = json::object();
    json graphOverride = nullptr;          // a generated graph that GET /graph answers instead (control: graph)
    json extraEdges = json::array();       // edges added to every graph answer as given (control: graph)
    json createdSessions = json::array();  // ids of sessions made at run time, oldest first
    json touched = json::object();         // session id -> slugs Velis touched, in order
    // Bumped by every reset, so delayed work started before one can tell it is stale.
    unsigned long generation = 0;

    // Null when absent.
    json* entityBySlug(std::string_view slug);
    json* entityById(std::string_view id);
    json* entityBySlugOrId(std::string_view key);
    json summary() const;
    // The summary, counted again only when an event has been published since it was last counted: the server
    // announces every change it makes, and a fleet of thousands takes milliseconds to count.
    const json& summaryAsOf(uint64_t lastEventId);
    // The positions in `relationships` of the relations whose source (or target) is slug, in list order.
    const std::vector<size_t>& relationsFrom(const std::string& slug);
    const std::vector<size_t>& relationsTo(const std::string& slug);

private:
    // Lookups by slug and id, and the relations by their ends. Each is made again once its list is no longer the one
    // it was made for (another array or another size), which is how every change of these lists is made.
    struct ListStamp {
        const void* data = nullptr;
        size_t size = 0;
        bool operator==(const ListStamp&) const = default;
    };
    using RelationEnds = std::unordered_map<std::string, std::vector<size_t>>;
    static ListStamp stampOf(const json& list);
    void indexEntities();
    void indexRelations();
    // The entity an index (by slug or by id) holds for key, made again when its list changed.
    json* entityIndexed(const std::unordered_map<std::string, size_t>& index, std::string_view key,
                        std::string_view field);
    const std::vector<size_t>& relationsAt(const RelationEnds& ends, const std::string& slug);
    ListStamp entitiesIndexed_, relationsIndexed_;
    json summaryCounted_;
    std::optional<uint64_t> summaryCountedAt_;  // the last event id when it was counted
    json summaryOverrideCounted_;
    std::unordered_map<std::string, size_t> entityBySlug_, entityById_;
    RelationEnds relationsFrom_, relationsTo_;
};

// Makes a fleet in memory whose times end at `now`.
using FleetMaker = void (*)(FleetState& fleet, std::chrono::system_clock::time_point now);

// The seed data is written relative to this instant; loading moves it to "now".
inline constexpr std::string_view seedReference = "2026-12-01T12:00:00Z";

class Fleet {
public:
    // The seed files of dataDir; or, when a maker is given, what it makes (the large fleet), made again at every reset
    // rather than kept twice.
    explicit Fleet(const std::string& dataDir, FleetMaker maker = nullptr);

    // Back to the seed, its timestamps shifted so the seed's reference instant is now.
    void reset();
    // Runs fn(FleetState&) under the fleet's lock and returns what it returns. Calling with() again inside fn
    // deadlocks: code that already holds the state takes a FleetState& instead.
    template <typename Fn>
    decltype(auto) with(Fn&& fn) {
        std::lock_guard lock(mu_);
        return std::forward<Fn>(fn)(state_);
    }
    const std::vector<std::string>& loadReport() const { return report_; }
    // Writes the state as seed files into dir (made if missing), so a fleet made in memory can be validated or loaded
    // with --data; what could not be written.
    std::vector<std::string> writeSeedFiles(const std::string& dir);

private:
    std::mutex mu_;
    std::map<std::string, json> seed_;
    FleetMaker maker_ = nullptr;
    std::vector<std::string> report_;
    FleetState state_;
};

// Finds the element of an array whose key equals value; null when absent.
json* findBy(json& array, std::string_view key, std::string_view value);
std::string text(const json& object, std::string_view key);  // a string member, or empty
// The same without a copy: a view into the object, valid while it lives unchanged.
std::string_view textView(const json& object, std::string_view key);

}  // namespace sim
