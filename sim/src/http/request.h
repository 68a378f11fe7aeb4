#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

using json = nlohmann::json;

// One request as the handlers see it: the path split into percent-decoded segments, the query decoded.
struct Request {
    std::string method;
    std::string target;  // raw path and query, as sent
    std::string path;    // raw path, without the query
    std::vector<std::string> segments;
    std::vector<std::pair<std::string, std::string>> query;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    bool badEncoding = false;
    std::string remoteAddress;  // the peer, as the connection reports it
    int remotePort = -1;

    std::string header(std::string_view name) const;
    std::optional<std::string> param(std::string_view key) const;
    size_t paramCount(std::string_view key) const;
};

// Parses a raw request target; a path segment or query part with bad percent-encoding sets badEncoding.
Request makeRequest(std::string method, std::string target, std::map<std::string, std::string> headers,
                    std::string body);

// Where a streamed reply writes; write fails once the client has gone.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    virtual bool write(std::string_view text) = 0;
};

struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::function<void(StreamSink&)> stream;  // when set, the body is produced by it
};

Reply jsonReply(const json& value, int status = 200);

}  // namespace sim
