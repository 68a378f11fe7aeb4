#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "halvo/error.h"

namespace halvo {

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
    // Bounds connect, each read and each write; unset means wait as long as the peer does.
    std::optional<std::chrono::seconds> timeout;
    // A stop request ends the request at once (a Cancelled error), whether it is
    // connecting, sending or waiting for the reply; a name lookup runs to its end.
    std::stop_token stop;
};

// One request with redirects followed. Fails when no reply arrives (bad URL,
// refused, reset, timed out: Unreachable; stopped: Cancelled); any HTTP status
// counts as a reply.
Result<HttpResponse> httpRequest(const HttpRequest& request);

// Splits "https://host:port/base/path?q" into origin ("https://host:port") and the rest ("/base/path?q").
struct UrlParts {
    std::string origin;
    std::string pathAndQuery;
};
Result<UrlParts> splitUrl(const std::string& url);

}  // namespace halvo
