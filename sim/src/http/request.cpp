/*
 * Builds the request that handlers read and wraps JSON values as replies. Parsing splits the raw
 * target at the first '?', then cuts the path at slashes and the query at ampersands, decoding
 * each piece separately. Bad encoding doesn't stop the parse but is recorded in a flag for the
 * caller to check.
 */
#include "http/request.h"

#include "halvo/json_text.h"
#include "util.h"

namespace sim {

std::string Request::header(std::string_view name) const {
    // Finds only keys stored in lower case; makeRequest takes the map as given, so its caller must
    // lower the names.
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string{} : it->second;
}

std::optional<std::string> Request::param(std::string_view key) const {
    // The first value wins when a key repeats; paramCount shows whether it does.
    for (const auto& [name, value] : query)
        if (name == key) return value;
    return std::nullopt;
}

size_t Request::paramCount(std::string_view key) const {
    size_t count = 0;
    for (const auto& [name, value] : query) count += name == key;
    return count;
}

Request makeRequest(std::string method, std::string target, std::map<std::string, std::string> headers,
                    std::string body) {
    Request req;
    req.method = std::move(method);
    req.target = std::move(target);
    req.headers = std::move(headers);
    req.body = std::move(body);
    auto queryStart = req.target.find('?');
    req.path = req.target.substr(0, queryStart);
    std::string_view path = req.path;
    // Only one leading slash is dropped: "/a/b/" gives "a", "b" and "", and "/" gives a single
    // empty segment.
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (true) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        // Decoding after the split keeps an encoded slash inside its segment: "a%2Fb" is one
        // segment, "a/b".
        auto decoded = percentDecode(part, false);
        if (!decoded) req.badEncoding = true;
        // An undecodable segment stays as an empty one, so later segments keep their positions.
        req.segments.push_back(decoded.value_or(std::string{}));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    if (queryStart != std::string::npos) {
        std::string_view query = std::string_view(req.target).substr(queryStart + 1);
        while (!query.empty()) {
            auto amp = query.find('&');
            auto part = query.substr(0, amp);
            if (!part.empty()) {
                auto eq = part.find('=');
                auto key = percentDecode(part.substr(0, eq), true);
                // Only the first '=' separates: "a=b=c" gives "b=c" for a, and a bare "a" gives an
                // empty value.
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
    Reply reply;
    reply.status = status;
    reply.body = halvo::jsonText(value);
    return reply;
}

}  // namespace sim
