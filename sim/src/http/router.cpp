/*
 * Answers requests from a table of routes: the constructor flattens the areas into entries with
 * split patterns, and dispatch picks one entry by path and method. The request then goes through
 * checks on token, method, query, If-Match and body, and the first to fail becomes the reply, in
 * the route's own error form. What the checks establish is collected in a Call for the handler to
 * read. The entries point into the caller's areas, which must therefore outlive the Router.
 */
#include "http/router.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "app.h"
#include "util.h"

namespace sim {

namespace {

// Cuts as makeRequest cuts the path, so that pattern and request segments line up by index: "/a/b"
// gives a and b, "/a/" gives a and an empty segment, "/" gives one empty segment. The views point
// into the pattern's text.
std::vector<std::string_view> split(std::string_view pattern) {
    std::vector<std::string_view> out;
    if (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
    while (true) {
        auto slash = pattern.find('/');
        out.push_back(pattern.substr(0, slash));
        if (slash == std::string_view::npos) break;
        pattern.remove_prefix(slash + 1);
    }
    return out;
}

// A bare "{}" has no name and counts as a literal here, which is why problems() reports it.
bool isName(std::string_view segment) { return segment.size() > 2 && segment.front() == '{' && segment.back() == '}'; }

// A {name} accepts whatever stands in its place, an empty segment included; literals compare
// exactly, case and all.
bool matches(const std::vector<std::string_view>& pattern, const std::vector<std::string>& segments) {
    if (pattern.size() != segments.size()) return false;
    for (size_t index = 0; index < pattern.size(); ++index)
        if (!isName(pattern[index]) && pattern[index] != segments[index]) return false;
    return true;
}

// Of two patterns that match the same path, the one with a literal where the other has a {name}, first from the left.
bool moreSpecific(const std::vector<std::string_view>& left, const std::vector<std::string_view>& right) {
    for (size_t index = 0; index < left.size() && index < right.size(); ++index)
        if (isName(left[index]) != isName(right[index])) return !isName(left[index]);
    // A tie counts as not more specific, so dispatch keeps the earlier row.
    return false;
}

// Three values a, b, c read "a, b or c": the last one is joined by " or ", those between by a
// comma.
std::string joined(const std::vector<std::string_view>& values) {
    std::string out;
    for (size_t index = 0; index < values.size(); ++index) {
        if (index > 0) out += index + 1 == values.size() ? " or " : ", ";
        out += values[index];
    }
    return out;
}

// The whole text must be the number: "12x" stops at x, " 12" and "+12" do not start as one, and a
// value too large for int sets ec. A minus sign is accepted, so callers check the range.
std::optional<int> wholeNumber(const std::string& text) {
    int number = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return number;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

std::optional<Error> checkQuery(const Route& route, const Request& req) {
    // anyQuery lifts only the refusal of unlisted and repeated parameters; the loop over
    // route.query below still checks those that are listed.
    if (!route.anyQuery)
        for (const auto& [key, value] : req.query) {
            auto listed = [&name = key](const Param& param) { return param.name == name; };
            if (std::none_of(route.query.begin(), route.query.end(), listed))
                return Error{ErrorCode::BadRequest, "unknown query parameter: " + key};
            if (req.paramCount(key) > 1) return Error{ErrorCode::BadRequest, "query parameter given twice: " + key};
        }
    for (const auto& param : route.query) {
        auto value = req.param(param.name);
        std::string name(param.name);
        if (!value) {
            if (param.needed) return Error{ErrorCode::BadRequest, name + " is required"};
            continue;
        }
        // A needed parameter sent as "name=" or with only white space is refused like an absent
        // one.
        if (param.needed && blank(*value)) return Error{ErrorCode::BadRequest, name + " is required"};
        if (param.kind == Param::Kind::Number) {
            auto number = wholeNumber(*value);
            // With Param::limit(50) the range is 1 to 1000, so "0", "1001" and "ten" all end here.
            if (!number || *number < param.min || *number > param.max)
                return Error{ErrorCode::BadRequest, name + " must be a whole number from " + std::to_string(param.min) +
                                                        " to " + std::to_string(param.max)};
        } else if (!param.choices.empty() &&
                   std::find(param.choices.begin(), param.choices.end(), *value) == param.choices.end()) {
            return Error{ErrorCode::BadRequest, name + " must be " + joined(param.choices)};
        }
    }
    return std::nullopt;
}

// The version an If-Match names: "7" (an entity tag), or "*" for any version.
Result<std::optional<long long>> ifMatchOf(const Request& req) {
    auto header = req.header("if-match");
    if (header.empty()) return fail(ErrorCode::PreconditionRequired, "If-Match with the record's version is required");
    // This is a success holding an empty optional, which is different from the failures around it:
    // the handler sees that no particular version was asked for.
    if (header == "*") return std::optional<long long>{};
    if (header.size() >= 3 && header.front() == '"' && header.back() == '"') {
        long long version = 0;
        // end points at the closing quote. For "7" in quotes the size is 3, one digit is parsed
        // and ptr lands on end; "7a" in quotes stops early and is refused, as is a weak tag, which
        // starts with W.
        const char* end = header.data() + header.size() - 1;
        auto [ptr, ec] = std::from_chars(header.data() + 1, end, version);
        if (ec == std::errc{} && ptr == end) return std::optional<long long>{version};
    }
    return fail(ErrorCode::BadRequest, "If-Match must be the version in double quotes");
}

// Returns an object for each kind of route, empty where there is nothing to parse, so handlers
// need not test for null. The size limit comes first and holds for all kinds, forms too.
Result<json> bodyOf(const Body& spec, const Request& req) {
    if (req.body.size() > Limits::maxBody) return fail(ErrorCode::PayloadTooLarge, "request body too large");
    json body = json::object();
    switch (spec.kind) {
        case Body::Kind::None:
            if (!req.body.empty()) return fail(ErrorCode::BadRequest, "this request takes no body");
            return body;
        case Body::Kind::Form:
            return body;
        case Body::Kind::Object:
            if (req.body.empty()) return fail(ErrorCode::BadRequest, "a JSON object body is required");
            if (!lower(req.header("content-type")).starts_with("application/json"))
                return fail(ErrorCode::UnsupportedMediaType, "the body must be application/json");
            break;
        case Body::Kind::Control:
            if (req.body.empty()) return body;
            break;
    }
    // Without exceptions a syntax error comes back as a discarded value, which the next line
    // tests.
    body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return fail(ErrorCode::BadRequest, "malformed JSON body");
    if (!body.is_object()) return fail(ErrorCode::BadRequest, "the body must be a JSON object");
    for (const auto& [key, value] : body.items())
        if (std::find(spec.keys.begin(), spec.keys.end(), key) == spec.keys.end())
            return fail(ErrorCode::BadRequest, "unknown body key: " + key);
    return body;
}

}  // namespace

// Returns a reference, so the answer for an unknown name has to be a static string that outlives
// the call.
const std::string& Call::param(std::string_view name) const {
    for (const auto& [number, value] : segments)
        if (number == name) return *value;
    static const std::string none;
    return none;
}

std::optional<std::string> Call::query(std::string_view name) const { return req.param(name); }

// checkQuery has already refused malformed and out-of-range values, so the fallback serves an
// absent parameter. A name the route does not list gives 0.
int Call::number(std::string_view name) const {
    for (const auto& param : route.query)
        if (param.name == name) {
            auto value = req.param(name);
            return value ? wholeNumber(*value).value_or(param.fallback) : param.fallback;
        }
    return 0;
}

// Keeps pointers to the routes, so an area's routes vector must not change afterwards. A route's
// own auth wins over its area's.
Router::Router(std::vector<const Area*> areas) {
    for (const auto* area : areas)
        for (const auto& route : area->routes)
            entries_.push_back({&route, route.auth.value_or(area->auth), split(route.pattern)});
}

std::vector<std::string> Router::problems() const {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& entry : entries_) {
        std::string what = std::string(entry.route->method) + " " + std::string(entry.route->pattern);
        if (!entry.route->handler) out.push_back(what + ": no handler");
        if (entry.route->pattern.empty() || entry.route->pattern.front() != '/')
            out.push_back(what + ": not an absolute path");
        // The shape replaces each name by {}, so "GET /x/{a}" and "GET /x/{b}" both become
        // "GET/x/{}" and clash. Such rows match the same paths, and moreSpecific could not choose
        // between them.
        std::string shape = std::string(entry.route->method);
        for (auto segment : entry.segments) {
            if (segment.find_first_of("{}") != std::string_view::npos && !isName(segment))
                out.push_back(what + ": a segment is either literal or one {name}");
            shape += "/" + std::string(isName(segment) ? "{}" : segment);
        }
        if (!seen.insert(shape).second) out.push_back(what + ": a second row for the same method and path");
    }
    return out;
}

std::optional<Reply> Router::dispatch(App& app, const Request& req) const {
    const Entry* matched = nullptr;  // the first row whose pattern matches the path
    const Entry* best = nullptr;     // the most specific one that also has the method
    for (const auto& entry : entries_) {
        if (!matches(entry.segments, req.segments)) continue;
        // Kept even when the method differs, since it separates an unknown path (nullopt) from a
        // known path with the wrong method.
        if (!matched) matched = &entry;
        if (entry.route->method == req.method && (!best || moreSpecific(entry.segments, best->segments))) best = &entry;
    }
    if (!matched) return std::nullopt;
    // With no row for the method, the first matching row lends its auth and error form to the
    // refusal.
    const Entry& entry = best ? *best : *matched;
    const Route& route = *entry.route;
    auto refuse = [&](const Error& error) { return replyFor(error, route.errors); };

    // Without the token a caller learns nothing about the routes, not even their methods.
    if (entry.auth == Auth::Bearer)
        if (auto refusal = app.checkToken(app.bearer(req))) return refuse(tokenError(*refusal, "bearer token"));
    if (!best) return refuse({ErrorCode::MethodNotAllowed, "method not allowed"});
    // Runs before the QueryToken check, so such a route has to list `token` among its parameters
    // or set anyQuery; otherwise the token itself is refused as unknown.
    if (auto bad = checkQuery(route, req)) return refuse(*bad);
    if (entry.auth == Auth::QueryToken)
        if (auto refusal = app.checkToken(req.param("token").value_or("")))
            return refuse(tokenError(*refusal, "token"));

    Call call{app, req, route, {}};
    // For "{slug}" the substr drops both braces and leaves "slug". The value is a pointer into
    // req, so the Call must not outlive the request.
    for (size_t index = 0; index < entry.segments.size(); ++index)
        if (isName(entry.segments[index]))
            call.segments.emplace_back(entry.segments[index].substr(1, entry.segments[index].size() - 2),
                                       &req.segments[index]);
    if (route.ifMatch) {
        auto version = ifMatchOf(req);
        if (!version) return refuse(version.error());
        call.ifMatch = *version;
    }
    auto body = bodyOf(route.body, req);
    if (!body) return refuse(body.error());
    call.body = *std::move(body);

    // Called without a null check; problems() is where a route with no handler shows up.
    auto result = route.handler(call);
    if (!result) return refuse(result.error());
    return *std::move(result);
}

}  // namespace sim
