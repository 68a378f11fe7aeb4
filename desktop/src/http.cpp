#include "http.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "httplib_workarounds.h"

namespace halvo {
namespace {

constexpr std::array<std::string_view, 5> kMethods = {"GET", "POST", "PUT", "PATCH", "DELETE"};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::unexpected<Error> cancelled(const std::string& origin) { return fail(ErrorCode::Cancelled, origin + ": stopped"); }

}  // namespace

Result<UrlParts> splitUrl(const std::string& url) {
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return fail(ErrorCode::InvalidInput, "not an absolute URL: " + url);
    std::string scheme = lowerCase(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https")
        return fail(ErrorCode::InvalidInput, "unsupported URL scheme: " + scheme);
    auto hostStart = schemeEnd + 3;
    auto pathStart = url.find_first_of("/?#", hostStart);
    std::string host =
        url.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
    if (host.empty()) return fail(ErrorCode::InvalidInput, "URL has no host: " + url);
    std::string rest = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    if (auto hash = rest.find('#'); hash != std::string::npos) rest.erase(hash);
    if (rest.empty() || rest[0] != '/') rest.insert(0, "/");
    return UrlParts{scheme + "://" + host, rest};
}

Result<HttpResponse> httpRequest(const HttpRequest& request) {
    auto parts = splitUrl(request.url);
    if (!parts) return propagate(parts);
    if (std::find(kMethods.begin(), kMethods.end(), request.method) == kMethods.end())
        return fail(ErrorCode::InvalidInput, "unsupported method " + request.method);
    if (request.stop.stop_requested()) return cancelled(parts->origin);
    try {
        httplib::Client client(parts->origin);
        if (!client.is_valid()) return fail(ErrorCode::Unreachable, "cannot reach " + parts->origin);
        httplib_workaround::SocketCanceller canceller;
        client.set_socket_options(canceller.socketOptions());
        std::stop_callback onStop(request.stop, [&canceller] { canceller.cancel(); });

        client.set_follow_location(true);
        if (request.timeout) {
            auto seconds = static_cast<time_t>(request.timeout->count());
            client.set_connection_timeout(seconds, 0);
            client.set_read_timeout(seconds, 0);
            client.set_write_timeout(seconds, 0);
        } else {
            // httplib's defaults are finite; "no time-out" means a very long one.
            constexpr time_t kForever = 365 * 24 * 3600;
            client.set_read_timeout(kForever, 0);
            client.set_write_timeout(kForever, 0);
        }

        httplib::Request out;
        out.method = request.method;
        out.path = parts->pathAndQuery;
        for (const auto& [name, value] : request.headers) out.headers.emplace(name, value);
        if (!request.body.empty()) {
            out.body = request.body;
            if (!request.contentType.empty()) out.set_header("Content-Type", request.contentType);
        }
        httplib::Response in;
        httplib::Error error = httplib::Error::Success;
        bool answered = client.send(out, in, error);

        if (request.stop.stop_requested()) return cancelled(parts->origin);
        if (!answered) return fail(ErrorCode::Unreachable, parts->origin + ": " + httplib::to_string(error));
        HttpResponse reply;
        reply.status = in.status;
        reply.body = std::move(in.body);
        for (const auto& [name, value] : in.headers) reply.headers[lowerCase(name)] = value;
        return reply;
    } catch (const std::exception& e) {
        return fail(std::string("http: ") + e.what());
    }
}

}  // namespace halvo
