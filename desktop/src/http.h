#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <stop_token>
#include <string>

#include "halvo/error.h"

namespace halvo {

// Limits of every outbound request of the shell; they live here and nowhere else.
// A silent or dripping server costs at most the deadline, and no reply (compressed
// or not) can take more memory than the cap.
inline constexpr std::chrono::seconds kRequestDeadline{15};
inline constexpr size_t kMaxReplyBytes = 1 << 20;
inline constexpr int kMaxRedirects = 5;

struct HttpResponse {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;  // absolute http:// or https:// URL, query included
    std::map<std::string, std::string> headers;
    std::string body;
    std::string contentType;  // sent only with a body
    // The whole request ends by then, redirects included: connecting, sending and
    // every read. Only tests shorten it.
    std::chrono::milliseconds deadline = kRequestDeadline;
    // A stop request ends the request at once (a Cancelled error), whether it is
    // connecting, sending or waiting for the reply; a name lookup runs to its end.
    std::stop_token stop;
};

// One request. Fails when no whole reply arrives in time (bad URL, refused, reset,
// past the deadline: Unreachable; stopped: Cancelled) or when the reply is larger
// than kMaxReplyBytes or compressed (InvalidInput); any HTTP status counts as a
// reply. Replies are never compressed: the request asks for none and one that
// comes compressed anyway is refused. Redirects are followed (up to kMaxRedirects)
// only for a GET that carries no credentials (no Authorization or Cookie header and
// no body); any other request gets the redirect itself as its reply, so a token is
// never sent on to wherever a server points.
Result<HttpResponse> httpRequest(const HttpRequest& request);

// Splits "https://host:port/base/path?q" into origin ("https://host:port") and the rest ("/base/path?q").
struct UrlParts {
    std::string origin;
    std::string pathAndQuery;
};
Result<UrlParts> splitUrl(const std::string& url);

// Where a redirect's Location leads from `url`: absolute, scheme-relative,
// path-absolute or relative. Only http and https addresses count.
Result<std::string> resolveLocation(const std::string& url, const std::string& location);

}  // namespace halvo
