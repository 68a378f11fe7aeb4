/*
 * Parses a raw request into a Request and offers handlers small checks and JSON replies.
 * makeRequest splits and decodes the target once; the other functions work on its result. The
 * checks return either nothing or a value when the request may go on, and a finished error Reply
 * when it may not, so a caller returns that Reply at once.
 */
#include "http_types.h"

#include <charconv>
#include <variant>

#include "util.h"

namespace sim {

// Finds a header only if the map's keys are in lower case, which whoever calls makeRequest has to
// see to. An absent header and an empty one look the same.
std::string Request::header(std::string_view name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string{} : it->second;
}

// Gives the first value when a key is repeated; paramCount tells whether there were more.
std::optional<std::string> Request::param(std::string_view key) const {
    for (const auto& [k, v] : query)
        if (k == key) return v;
    return std::nullopt;
}

size_t Request::paramCount(std::string_view key) const {
    size_t n = 0;
    for (const auto& [k, v] : query) n += k == key;
    return n;
}

Request makeRequest(std::string method, std::string target, std::map<std::string, std::string> headers,
                    std::string body) {
    Request req;
    req.method = std::move(method);
    req.target = std::move(target);
    req.headers = std::move(headers);
    req.body = std::move(body);
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    std::string_view path = req.path;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (true) {
        auto slash = path.find('/');
        // Splitting comes before decoding, so an encoded slash stays inside its segment:
        // "/a%2Fb/c" gives "a/b" and "c".
        auto part = path.substr(0, slash);
        auto decoded = percentDecode(part, false);
        if (!decoded) req.badEncoding = true;
        // A segment that cannot be decoded is kept as an empty one, so that those after it keep
        // their index; badEncoding records the failure.
        req.segments.push_back(decoded.value_or(std::string{}));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    if (q != std::string::npos) {
        std::string_view query = std::string_view(req.target).substr(q + 1);
        while (!query.empty()) {
            auto amp = query.find('&');
            auto part = query.substr(0, amp);
            if (!part.empty()) {
                // Only the first '=' separates: "a=b=c" gives the value "b=c", and "a" alone gives
                // an empty value. Pairs that fail to decode are left out.
                auto eq = part.find('=');
                auto key = percentDecode(part.substr(0, eq), true);
                auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                          : percentDecode(part.substr(eq + 1), true);
                if (!key || !value)
                    req.badEncoding = true;
                else
                    req.query.emplace_back(*key, *value);
            }
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
    }
    return req;
}

Reply jsonReply(const json& value, int status) {
    Reply r;
    r.status = status;
    // Invalid UTF-8 in a string is written as the replacement character; the default handler would
    // throw.
    r.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

Reply errorReply(int status, std::string_view message) { return jsonReply(json{{"error", message}}, status); }

// An empty list refuses every query parameter. A listed one may appear once.
std::optional<Reply> onlyParams(const Request& req, std::initializer_list<std::string_view> allowed) {
    for (const auto& [k, v] : req.query) {
        bool ok = false;
        for (auto a : allowed) ok = ok || k == a;
        if (!ok) return errorReply(400, "unknown query parameter: " + k);
        if (req.paramCount(k) > 1) return errorReply(400, "query parameter given twice: " + k);
    }
    return std::nullopt;
}

std::optional<Reply> requireNoBody(const Request& req) {
    if (!req.body.empty()) return errorReply(400, "this request takes no body");
    return std::nullopt;
}

std::variant<json, Reply> jsonBody(const Request& req) {
    if (req.body.empty()) return errorReply(400, "a JSON object body is required");
    auto type = lower(req.header("content-type"));
    // Only the start is compared, so "application/json; charset=utf-8" passes too.
    if (type.rfind("application/json", 0) != 0) return errorReply(415, "the body must be application/json");
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return errorReply(400, "malformed JSON body");
    if (!body.is_object()) return errorReply(400, "the body must be a JSON object");
    return body;
}

// Expects an object, as jsonBody returns it.
std::optional<Reply> onlyKeys(const json& body, std::initializer_list<std::string_view> allowed) {
    for (const auto& [k, v] : body.items()) {
        bool ok = false;
        for (auto a : allowed) ok = ok || k == a;
        if (!ok) return errorReply(400, "unknown body key: " + k);
    }
    return std::nullopt;
}

// The fallback is returned without a range check. With a range of 1 to 100, "100" passes, while
// "101", "5x" and a number too large for int get the 400.
std::variant<int, Reply> intParam(const Request& req, std::string_view key, int fallback, int min, int max) {
    auto v = req.param(key);
    if (!v) return fallback;
    int n = 0;
    auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    if (ec != std::errc{} || ptr != v->data() + v->size() || n < min || n > max)
        return errorReply(400, std::string(key) + " must be a whole number from " + std::to_string(min) + " to " +
                                   std::to_string(max));
    return n;
}

}  // namespace sim
