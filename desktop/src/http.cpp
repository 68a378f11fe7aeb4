/*
 * Carries out one outbound request within one deadline, following redirects itself. httpRequest
 * checks the URL and method, starts a Watchdog and calls sendOnce for each hop, with
 * resolveLocation giving the next address. The hops share the deadline and one SocketCanceller,
 * through which the Watchdog's thread can break off the socket in use. Size and compression are
 * checked while the reply arrives, and standard exceptions are turned into error values.
 */
#include "http.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "httplib_workarounds.h"

namespace halvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 5> kMethods = {"GET", "POST", "PUT", "PATCH", "DELETE"};

// The lambda takes an unsigned char because std::tolower is undefined for negative values other
// than EOF.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Only the stored names are lowered, so the name asked for must already be in lower case.
bool hasHeader(const std::map<std::string, std::string>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return lowerCase(h.first) == name; });
}

// Credentials go only where the caller sent them, never where a server redirects.
bool followsRedirects(const HttpRequest& request) {
    return request.method == "GET" && request.body.empty() && !hasHeader(request.headers, "authorization") &&
           !hasHeader(request.headers, "cookie") && !hasHeader(request.headers, "proxy-authorization");
}

// "scheme:" before any "/", "?" or "#": an absolute address (RFC 3986, 3.1).
bool hasScheme(const std::string& reference) {
    // Without any "/", "?" or "#" the search gives npos, the largest value, and the comparison
    // lets the colon pass. In "a/b:c" the colon at 3 comes after the slash at 1, so the text is
    // relative.
    auto colon = reference.find(':');
    if (colon == std::string::npos || colon == 0 || colon > reference.find_first_of("/?#")) return false;
    if (!std::isalpha(static_cast<unsigned char>(reference[0]))) return false;
    return std::all_of(reference.begin(), reference.begin() + long(colon),
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string seconds(std::chrono::milliseconds duration) {
    // Rounds up, so a short deadline is not reported as "0 s": 1500 ms becomes 2499 and then "2
    // s", while 15000 ms stays "15 s".
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration + std::chrono::milliseconds(999));
    return std::to_string(whole.count()) + " s";
}

// Ends a request at its deadline or at a stop request, whatever it is doing then:
// a thread of its own waits for either and shuts the request's sockets down.
class Watchdog {
public:
    // The wait ends when the request finishes, at the deadline or on a stop. In the last two cases
    // the sockets are cancelled, and expired_ is set only if no stop was requested, so a stop is
    // not mistaken for a time-out.
    Watchdog(Clock::time_point deadline, std::stop_token stop, httplib_workaround::SocketCanceller& canceller)
        : thread_([this, deadline, stop, &canceller] {
              std::unique_lock lock(mu_);
              if (changed_.wait_until(lock, stop, deadline, [this] { return finished_; })) return;
              expired_ = !stop.stop_requested();
              canceller.cancel();
          }) {}
    // The flag is set under the mutex so that the thread cannot miss the change between testing it
    // and going to sleep. The join comes before any member is destroyed, as the thread uses them
    // and the canceller.
    ~Watchdog() {
        {
            std::lock_guard lock(mu_);
            finished_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool expired() {
        std::lock_guard lock(mu_);
        return expired_;
    }

private:
    std::mutex mu_;
    std::condition_variable_any changed_;
    bool finished_ = false;
    bool expired_ = false;
    std::thread thread_;  // last: it starts once the rest is there
};

// The receiving callbacks can only say "stop", so the reason travels out of them in this value.
enum class Refusal { None, TooLarge, Compressed };

// One exchange with one origin, no redirects followed.
Result<HttpResponse> sendOnce(const HttpRequest& request, const std::string& url, Clock::time_point deadline,
                              httplib_workaround::SocketCanceller& canceller) {
    auto parts = splitUrl(url);
    if (!parts) return propagate(parts);
    httplib::Client client(parts->origin);
    if (!client.is_valid()) return fail(ErrorCode::Unreachable, "cannot reach " + parts->origin);
    client.set_socket_options(canceller.socketOptions());
    // Redirects are left to httpRequest, which first checks whether the request may be sent on.
    client.set_follow_location(false);
    // The body stays as it came over the wire, so the bytes counted against the cap are the bytes
    // kept.
    client.set_decompress(false);
    // The watchdog ends the request at its deadline; the library's own per-step
    // time-outs only need to be no shorter.
    auto left = std::max(std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()),
                         std::chrono::seconds::zero()) +
                std::chrono::seconds(2);
    // With 14.3 s left the value is 14 + 2 = 16 s, later than the deadline; once the deadline has
    // passed it is still 2 s.
    client.set_connection_timeout(left);
    client.set_read_timeout(left);
    client.set_write_timeout(left);

    httplib::Request out;
    out.method = request.method;
    out.path = parts->pathAndQuery;
    for (const auto& [name, value] : request.headers) out.headers.emplace(name, value);
    if (!hasHeader(request.headers, "accept-encoding")) out.set_header("Accept-Encoding", "identity");
    if (!request.body.empty()) {
        out.body = request.body;
        if (!request.contentType.empty()) out.set_header("Content-Type", request.contentType);
    }

    std::string body;
    Refusal refusal = Refusal::None;
    // Runs once the headers are in and before the body is read; returning false ends the exchange.
    out.response_handler = [&](const httplib::Response& head) {
        std::string encoding = lowerCase(head.get_header_value("Content-Encoding"));
        if (!encoding.empty() && encoding != "identity") {
            refusal = Refusal::Compressed;
            return false;
        }
        if (head.has_header("Content-Length")) {
            const std::string length = head.get_header_value("Content-Length");
            unsigned long long bytes = 0;
            // A length that does not start with a digit, or is too large for the type, sets error
            // and is refused like one over the cap.
            auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
            if (error != std::errc() || bytes > kMaxReplyBytes) {
                refusal = Refusal::TooLarge;
                return false;
            }
        }
        return true;
    };
    out.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
        // Covers replies that announce no length. The body never exceeds the cap, so the
        // subtraction cannot wrap: with 1048000 bytes held, 576 remain and a piece of 577 is
        // refused.
        if (size > kMaxReplyBytes - body.size()) {
            refusal = Refusal::TooLarge;
            return false;
        }
        body.append(data, size);
        return true;
    };

    httplib::Response in;
    httplib::Error error = httplib::Error::Success;
    bool answered = client.send(out, in, error);
    // A callback that returns false also makes send fail, so the refusals are tested first;
    // otherwise they would be reported as Unreachable.
    if (refusal == Refusal::TooLarge)
        return fail(ErrorCode::InvalidInput,
                    parts->origin + ": reply larger than " + std::to_string(kMaxReplyBytes / 1024) + " KiB");
    if (refusal == Refusal::Compressed)
        return fail(ErrorCode::InvalidInput, parts->origin + ": compressed reply, which was not asked for");
    if (!answered) return fail(ErrorCode::Unreachable, parts->origin + ": " + httplib::to_string(error));

    HttpResponse reply;
    reply.status = in.status;
    reply.body = std::move(body);
    // Of a header that occurs several times, only the value met last is kept.
    for (const auto& [name, value] : in.headers) reply.headers[lowerCase(name)] = value;
    return reply;
}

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

Result<std::string> resolveLocation(const std::string& url, const std::string& location) {
    if (location.empty()) return fail(ErrorCode::InvalidInput, "redirect without a location");
    // The location becomes part of the next request, where a space or line break would split the
    // request line.
    for (unsigned char c : location)
        if (c <= 0x20 || c == 0x7f) return fail(ErrorCode::InvalidInput, "redirect to a malformed location");
    auto base = splitUrl(url);
    if (!base) return propagate(base);
    std::string target;
    if (hasScheme(location)) {
        target = location;
    } else if (location.starts_with("//")) {
        target = base->origin.substr(0, base->origin.find("://") + 1) + location;
    } else if (location.starts_with('/')) {
        target = base->origin + location;
    } else {
        std::string path = base->pathAndQuery.substr(0, base->pathAndQuery.find('?'));
        // Replaces what follows the last slash: "/a/b?q" and "c" give "/a/c". The query was cut
        // off first because it may contain slashes of its own.
        target = base->origin + path.substr(0, path.rfind('/') + 1) + location;
    }
    // Refuses an absolute target with another scheme or without a host.
    if (auto checked = splitUrl(target); !checked) return propagate(checked);
    return target;
}

Result<HttpResponse> httpRequest(const HttpRequest& request) {
    auto parts = splitUrl(request.url);
    if (!parts) return propagate(parts);
    // The comparison is exact, so "get" in lower case is refused.
    if (std::find(kMethods.begin(), kMethods.end(), request.method) == kMethods.end())
        return fail(ErrorCode::InvalidInput, "unsupported method " + request.method);
    auto cancelled = [&] { return fail(ErrorCode::Cancelled, parts->origin + ": stopped"); };
    if (request.stop.stop_requested()) return cancelled();
    const auto deadline = Clock::now() + request.deadline;
    try {
        // Declared before the watchdog and so destroyed after it, because the watchdog's thread
        // uses it until it is joined.
        httplib_workaround::SocketCanceller canceller;
        Watchdog watchdog(deadline, request.stop, canceller);
        std::string url = request.url;
        for (int hop = 0;; ++hop) {
            auto reply = sendOnce(request, url, deadline, canceller);
            // Stop and expiry are tested before the reply: a socket shut down by the watchdog
            // would otherwise look like an ordinary transport error. A reply that came in at the
            // same moment is dropped too.
            if (request.stop.stop_requested()) return cancelled();
            if (watchdog.expired())
                return fail(ErrorCode::Unreachable,
                            parts->origin + ": no whole reply within " + seconds(request.deadline));
            // hop starts at 0, so with a limit of 5 there are at most six exchanges; a redirect in
            // the sixth is returned as the reply.
            if (!reply || !isRedirect(reply->status) || !followsRedirects(request) || hop == kMaxRedirects)
                return reply;
            auto next = resolveLocation(url, reply->headers["location"]);
            // A missing header reads as empty text, which resolveLocation refuses. The caller then
            // gets the redirect itself, not an error.
            if (!next) return reply;
            url = std::move(*next);
        }
    } catch (const std::exception& e) {
        // Also a thread for the watchdog that cannot be made under a process limit.
        return fail(std::string("http: ") + e.what());
    }
}

}  // namespace halvo
