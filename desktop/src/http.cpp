#include "http.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace halvo {

Result<UrlParts> splitUrl(const std::string& url) {
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return fail("not an absolute URL: " + url);
    std::string scheme = url.substr(0, schemeEnd);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "http" && scheme != "https") return fail("unsupported URL scheme: " + scheme);
    auto hostStart = schemeEnd + 3;
    auto pathStart = url.find_first_of("/?#", hostStart);
    std::string host = url.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
    if (host.empty()) return fail("URL has no host: " + url);
    std::string rest = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    if (auto hash = rest.find('#'); hash != std::string::npos) rest.erase(hash);
    if (rest.empty() || rest[0] != '/') rest.insert(0, "/");
    return UrlParts{scheme + "://" + host, rest};
}

Result<HttpResponse> httpRequest(const HttpRequest& request) {
    auto parts = splitUrl(request.url);
    if (!parts) return std::unexpected(parts.error());
    try {
        httplib::Client client(parts->origin);
        if (!client.is_valid()) return fail("cannot reach " + parts->origin);
        client.set_follow_location(true);
        if (request.timeout) {
            auto secs = static_cast<time_t>(request.timeout->count());
            client.set_connection_timeout(secs, 0);
            client.set_read_timeout(secs, 0);
            client.set_write_timeout(secs, 0);
        } else {
            // httplib's defaults are finite; "no time-out" means a very long one.
            constexpr time_t forever = 365 * 24 * 3600;
            client.set_read_timeout(forever, 0);
            client.set_write_timeout(forever, 0);
        }
        httplib::Headers headers;
        for (const auto& [name, value] : request.headers) headers.emplace(name, value);

        const auto& path = parts->pathAndQuery;
        auto send = [&]() -> httplib::Result {
            if (request.method == "POST") return client.Post(path, headers, request.body, request.contentType);
            if (request.method == "PUT") return client.Put(path, headers, request.body, request.contentType);
            if (request.method == "PATCH") return client.Patch(path, headers, request.body, request.contentType);
            if (request.method == "DELETE") return client.Delete(path, headers, request.body, request.contentType);
            return client.Get(path, headers);
        };
        if (request.method != "GET" && request.method != "POST" && request.method != "PUT" &&
            request.method != "PATCH" && request.method != "DELETE")
            return fail("unsupported method " + request.method);
        httplib::Result res = send();

        if (!res) return fail(parts->origin + ": " + httplib::to_string(res.error()));
        HttpResponse out;
        out.status = res->status;
        out.body = res->body;
        for (const auto& [name, value] : res->headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            out.headers[lower] = value;
        }
        return out;
    } catch (const std::exception& e) {
        return fail(std::string("http: ") + e.what());
    }
}

}  // namespace halvo
