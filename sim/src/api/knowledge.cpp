// Knowledge and learning: the knowledge base's digest, search and documents; what Velis has learned.
#include <algorithm>
#include <cctype>

#include "api/areas.h"
#include "util.h"

namespace sim {

namespace {

// Knowledge record in its recent form.
json recentForm(const json& note) {
    // Fields that the note lacks are left out rather than sent as null. The content is not among
    // them, so a list of notes stays small.
    json out = json::object();
    for (auto key : {"slug", "title", "kind", "agent_authored", "tags", "updated_at"})
        if (note.contains(key)) out[key] = note[key];
    return out;
}

// Cuts a window around the earliest match in the content and returns it as HTML with the matches
// in bold. The words must already be in lower case, as knowledgeSearch passes them.
std::string snippetFor(const std::string& content, const std::vector<std::string>& words) {
    // Positions found in the lowered text are used on the original, so lower must keep the length
    // in bytes.
    auto lc = lower(content);
    size_t hit = std::string::npos;
    // Takes the earliest position of any word, not that of the first word in the query.
    for (const auto& word : words)
        if (auto found = lc.find(word); found != std::string::npos) hit = std::min(hit, found);
    if (hit == std::string::npos) return {};
    // Up to 60 bytes before the match and 120 from its start onwards: a match at 100 gives the
    // window 40 to 220, one at 30 starts at 0. Both ends then move outwards to a character
    // boundary, so the window may be a few bytes longer.
    size_t start = hit > 60 ? hit - 60 : 0;
    while (start > 0 && (static_cast<unsigned char>(content[start]) & 0xC0) == 0x80) --start;
    size_t end = std::min(content.size(), hit + 120);
    while (end < content.size() && (static_cast<unsigned char>(content[end]) & 0xC0) == 0x80) ++end;
    // The excerpt is lowered on its own so that one index serves both strings in the loop.
    std::string excerpt = content.substr(start, end - start), lex = lower(excerpt), out;
    for (size_t at = 0; at < excerpt.size();) {
        bool matched = false;
        for (const auto& word : words) {
            // An empty word would match everywhere and advance by nothing, so the loop would not
            // end. When several words match at one position, the first in the query wins.
            if (!word.empty() && lex.compare(at, word.size(), word) == 0) {
                // Takes the text from the excerpt, not the query, so the original capitals are
                // kept. It is escaped before the tags go around it, or the tags would be escaped
                // too.
                out += "<b>" + htmlEscape(excerpt.substr(at, word.size())) + "</b>";
                at += word.size();
                matched = true;
                break;
            }
        }
        // Copies a single byte, so a multi-byte character passes through htmlEscape in pieces and
        // is whole again in out. That holds only while htmlEscape leaves such bytes unchanged.
        if (!matched) out += htmlEscape(excerpt.substr(at++, 1));
    }
    // An ellipsis marks only an end where content was really cut off.
    return (start > 0 ? "…" : "") + out + (end < content.size() ? "…" : "");
}

// Returns notes that contain at least one of the words, in stored order and without ranking, until
// the limit is reached. A query of white space alone has no words and so finds nothing.
json knowledgeSearch(FleetState& fleet, const std::string& query, int limit) {
    std::vector<std::string> words;
    std::string pending;
    // The added space ends the last word, which would otherwise stay in pending. Runs of spaces
    // add no empty words: two spaces between Disk and full still give disk and full.
    for (char character : lower(query) + " ") {
        // isspace is undefined for negative values, which a plain char can hold for bytes above
        // 127, hence the cast.
        if (std::isspace(static_cast<unsigned char>(character))) {
            if (!pending.empty()) words.push_back(pending), pending.clear();
        } else {
            pending += character;
        }
    }
    json items = json::array();
    for (const auto& note : fleet.knowledge) {
        if (static_cast<int>(items.size()) >= limit) break;
        auto title = lower(text(note, "title")), content = text(note, "content"), lc = lower(content);
        bool inTitle = false, inContent = false;
        for (const auto& word : words) {
            // A match in the slug counts as one in the title.
            inTitle = inTitle || title.find(word) != std::string::npos ||
                      lower(text(note, "slug")).find(word) != std::string::npos;
            inContent = inContent || lc.find(word) != std::string::npos;
        }
        if (!inTitle && !inContent) continue;
        json item{{"slug", text(note, "slug")}, {"title", text(note, "title")}, {"type", text(note, "kind")}};
        // A stored snippet wins over a computed one. A note that matches only by title or slug and
        // has none stored is sent without a snippet.
        if (note.contains("snippet"))
            item["snippet"] = note["snippet"];
        else if (inContent)
            item["snippet"] = snippetFor(content, words);
        if (note.contains("linked_entities")) item["linked_entities"] = note["linked_entities"];
        if (note.contains("source")) item["source"] = note["source"];
        items.push_back(item);
    }
    return items;
}

// Counts and lists in a single pass. The statistics cover all notes from the chosen source, while
// the list stops at 50, so total can be larger than the number of items.
Result<Reply> recentKnowledge(Call& call) {
    auto source = call.query("source");
    return call.app.fleet().with([&](FleetState& fleet) {
        json items = json::array(), byKind = json::object();
        int total = 0, agent = 0, recent = 0;
        auto weekAgo = Clock::now() - std::chrono::days(7);
        for (const auto& note : fleet.knowledge) {
            // Filtered before counting, so the statistics describe the chosen source and not the
            // whole knowledge base.
            if (source && text(note, "source") != *source) continue;
            ++total;
            agent += note.value("agent_authored", false) ? 1 : 0;
            auto kind = text(note, "kind");
            // Notes without a kind are in total but not in by_kind, so the kinds may add up to
            // less.
            if (!kind.empty()) byKind[kind] = byKind.value(kind, 0) + 1;
            // The week is the last seven times 24 hours, not calendar days. A note whose time
            // cannot be parsed is left out of this count only.
            if (auto updated = parseIsoTime(text(note, "updated_at")); updated && *updated >= weekAgo) ++recent;
            if (items.size() < 50) items.push_back(recentForm(note));
        }
        return jsonReply(
            {{"stats", {{"total", total}, {"by_kind", byKind}, {"agent_authored", agent}, {"last_7d", recent}}},
             {"items", items}});
    });
}

Result<Reply> searchKnowledge(Call& call) {
    // The route declares q as required, so it is present here.
    auto query = *call.query("q");
    return call.app.fleet().with([&](FleetState& fleet) {
        return jsonReply({{"items", knowledgeSearch(fleet, query, call.number("limit"))}});
    });
}

Result<Reply> knowledgeContent(Call& call) {
    const auto& id = call.param("id");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        auto* note = findBy(fleet.knowledge, "id", id);
        if (!note) return fail(ErrorCode::NotFound, "no knowledge " + id);
        return jsonReply({{"content", text(*note, "content")}});
    });
}

Result<Reply> entityKnowledge(Call& call) {
    const auto& id = call.param("entity_id");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        auto* entity = fleet.entityById(id);
        if (!entity) return fail(ErrorCode::NotFound, "no entity " + id);
        // The path gives an id but notes link entities by slug, so the entity is looked up to
        // translate.
        auto slug = text(*entity, "slug");
        json items = json::array();
        for (const auto& note : fleet.knowledge) {
            auto links = note.value("linked_entities", json::array());
            // A linked_entities that is not an array counts as no link. The slug is wrapped in
            // json once per note so that find compares values of one type.
            if (!links.is_array() || std::find(links.begin(), links.end(), json(slug)) == links.end()) continue;
            items.push_back({{"id", text(note, "id")}, {"type", text(note, "kind")}, {"title", text(note, "title")}});
        }
        return jsonReply({{"items", items}});
    });
}

// The list is a template argument, so each instance is a plain function with the signature the
// route table expects. It sends the list whole, with no limit.
template <json FleetState::*list>
Result<Reply> wholeList(Call& call) {
    return call.app.fleet().with([](FleetState& fleet) { return jsonReply({{"items", fleet.*list}}); });
}

}  // namespace

// The paths ending in recent and search also fit the {entity_id} pattern and stand ahead of it;
// keep that order when adding routes, in case matching follows the table.
const Area& knowledgeArea() {
    static const Area area{
        "knowledge and learning",
        Auth::Bearer,
        {
            {"GET", "/api/v1/knowledge/recent", recentKnowledge, {Param::text("source")}},
            {"GET", "/api/v1/knowledge/search", searchKnowledge, {Param::required("q"), Param::limit(50)}},
            {"GET", "/api/v1/knowledge/content/{id}", knowledgeContent},
            {"GET", "/api/v1/knowledge/{entity_id}", entityKnowledge},
            {"GET", "/api/v1/learning/timeline", wholeList<&FleetState::timeline>},
            {"GET", "/api/v1/learning/trend", wholeList<&FleetState::trend>},
            {"GET", "/api/v1/patterns", wholeList<&FleetState::patterns>},
            {"GET", "/api/v1/skills", wholeList<&FleetState::skills>},
        },
    };
    return area;
}

}  // namespace sim
