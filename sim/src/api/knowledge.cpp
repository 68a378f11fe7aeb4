// Knowledge and learning: the knowledge base's digest, search and documents; what Velis has learned.
#include <algorithm>
#include <cctype>

#include "api/areas.h"
#include "util.h"

namespace sim {

namespace {

// Knowledge record in its recent form.
json recentForm(const json& k) {
    json out = json::object();
    for (auto key : {"slug", "title", "kind", "agent_authored", "tags", "updated_at"})
        if (k.contains(key)) out[key] = k[key];
    return out;
}

std::string snippetFor(const std::string& content, const std::vector<std::string>& words) {
    auto lc = lower(content);
    size_t hit = std::string::npos;
    for (const auto& w : words)
        if (auto p = lc.find(w); p != std::string::npos) hit = std::min(hit, p);
    if (hit == std::string::npos) return {};
    size_t start = hit > 60 ? hit - 60 : 0;
    while (start > 0 && (static_cast<unsigned char>(content[start]) & 0xC0) == 0x80) --start;
    size_t end = std::min(content.size(), hit + 120);
    while (end < content.size() && (static_cast<unsigned char>(content[end]) & 0xC0) == 0x80) ++end;
    std::string excerpt = content.substr(start, end - start), lex = lower(excerpt), out;
    for (size_t i = 0; i < excerpt.size();) {
        bool matched = false;
        for (const auto& w : words) {
            if (!w.empty() && lex.compare(i, w.size(), w) == 0) {
                out += "<b>" + htmlEscape(excerpt.substr(i, w.size())) + "</b>";
                i += w.size();
                matched = true;
                break;
            }
        }
        if (!matched) out += htmlEscape(excerpt.substr(i++, 1));
    }
    return (start > 0 ? "…" : "") + out + (end < content.size() ? "…" : "");
}

json knowledgeSearch(FleetState& s, const std::string& q, int limit) {
    std::vector<std::string> words;
    std::string w;
    for (char c : lower(q) + " ") {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!w.empty()) words.push_back(w), w.clear();
        } else {
            w += c;
        }
    }
    json items = json::array();
    for (const auto& k : s.knowledge) {
        if (static_cast<int>(items.size()) >= limit) break;
        auto title = lower(text(k, "title")), content = text(k, "content"), lc = lower(content);
        bool inTitle = false, inContent = false;
        for (const auto& word : words) {
            inTitle = inTitle || title.find(word) != std::string::npos ||
                      lower(text(k, "slug")).find(word) != std::string::npos;
            inContent = inContent || lc.find(word) != std::string::npos;
        }
        if (!inTitle && !inContent) continue;
        json item{{"slug", text(k, "slug")}, {"title", text(k, "title")}, {"type", text(k, "kind")}};
        if (k.contains("snippet"))
            item["snippet"] = k["snippet"];
        else if (inContent)
            item["snippet"] = snippetFor(content, words);
        if (k.contains("linked_entities")) item["linked_entities"] = k["linked_entities"];
        if (k.contains("source")) item["source"] = k["source"];
        items.push_back(item);
    }
    return items;
}

Result<Reply> recentKnowledge(Call& c) {
    auto source = c.query("source");
    return c.app.fleet().with([&](FleetState& s) {
        json items = json::array(), byKind = json::object();
        int total = 0, agent = 0, recent = 0;
        auto weekAgo = Clock::now() - std::chrono::days(7);
        for (const auto& k : s.knowledge) {
            if (source && text(k, "source") != *source) continue;
            ++total;
            agent += k.value("agent_authored", false) ? 1 : 0;
            auto kind = text(k, "kind");
            if (!kind.empty()) byKind[kind] = byKind.value(kind, 0) + 1;
            if (auto t = parseIsoTime(text(k, "updated_at")); t && *t >= weekAgo) ++recent;
            if (items.size() < 50) items.push_back(recentForm(k));
        }
        return jsonReply(
            {{"stats", {{"total", total}, {"by_kind", byKind}, {"agent_authored", agent}, {"last_7d", recent}}},
             {"items", items}});
    });
}

Result<Reply> searchKnowledge(Call& c) {
    auto q = *c.query("q");
    return c.app.fleet().with([&](FleetState& s) {
        return jsonReply({{"items", knowledgeSearch(s, q, c.number("limit"))}});
    });
}

Result<Reply> knowledgeContent(Call& c) {
    const auto& id = c.param("id");
    return c.app.fleet().with([&](FleetState& s) -> Result<Reply> {
        auto* k = findBy(s.knowledge, "id", id);
        if (!k) return fail(ErrorCode::NotFound, "no knowledge " + id);
        return jsonReply({{"content", text(*k, "content")}});
    });
}

Result<Reply> entityKnowledge(Call& c) {
    const auto& id = c.param("entity_id");
    return c.app.fleet().with([&](FleetState& s) -> Result<Reply> {
        auto* e = s.entityById(id);
        if (!e) return fail(ErrorCode::NotFound, "no entity " + id);
        auto slug = text(*e, "slug");
        json items = json::array();
        for (const auto& k : s.knowledge) {
            auto links = k.value("linked_entities", json::array());
            if (!links.is_array() || std::find(links.begin(), links.end(), json(slug)) == links.end()) continue;
            items.push_back({{"id", text(k, "id")}, {"type", text(k, "kind")}, {"title", text(k, "title")}});
        }
        return jsonReply({{"items", items}});
    });
}

template <json FleetState::*list>
Result<Reply> wholeList(Call& c) {
    return c.app.fleet().with([](FleetState& s) { return jsonReply({{"items", s.*list}}); });
}

}  // namespace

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
