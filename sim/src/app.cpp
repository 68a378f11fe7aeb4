/*
 * Keeps the server's shared state and decides what answers a request. The constructor settles the
 * token and base address, runs housekeeping once and then starts the background work; shutdown
 * raises stopping_, which ends sleeps in wait. Requests enter through handle, which turns
 * exceptions from route into replies. Control calls branch off first; for the rest come outage,
 * recording and injected faults, then the router's handlers, and last the console's static files.
 * Dispatch hands the App itself to the handlers, so counters are atomic and the sleep and
 * random-number state have a mutex each.
 */
#include "app.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/areas.h"
#include "api/operations.h"
#include "control/faults.h"
#include "control/weather.h"
#include "fleet/large_fleet.h"
#include "halvo/json_text.h"
#include "halvo/mime.h"
#include "http/connection.h"
#include "util.h"

namespace sim {

// The initialisers after options_ read the stored member, not the moved-from parameter, which
// works because the class declares options_ first. The address built here uses the configured port
// until setBaseUrl replaces it.
App::App(Options options)
    : options_(std::move(options)),
      fleet_(options_.dataDir, options_.largeFleet ? makeLargeFleet : nullptr),
      control_(options_.releaseTag),
      rng_(options_.seed),
      router_({&inventoryArea(), &operationsArea(), &knowledgeArea(), &agentArea(), &signOnArea(), &releaseArea(),
               &controlArea()}) {
    if (options_.token.empty()) options_.token = randomToken();
    baseUrl_ = "http://" + options_.host + ":" + std::to_string(options_.port);
    housekeeping(*this);
    startHousekeeping(*this);
    if (options_.weather) startWeather(*this);
}

App::~App() { shutdown(); }

void App::shutdown() {
    // The exchange lets one caller through, so the destructor's call after an explicit shutdown
    // does nothing. It also sets the flag before the notify, as the sleepers' predicate tests it.
    if (stopping_.exchange(true)) return;
    sleepCv_.notify_all();
    control_.stop();
    bus_.close();
    scheduler_.stop();
}

int App::paced(int ms) const { return static_cast<int>(ms * options_.pace); }

bool App::pause(int ms) { return wait(paced(ms)); }

bool App::wait(int ms) {
    std::unique_lock lock(sleepMu_);
    if (ms > 0) sleepCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_.load(); });
    return !stopping_;
}

int App::random(int lo, int hi) {
    std::lock_guard lock(rngMu_);
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
}

std::string App::bearer(const Request& req) const {
    auto header = req.header("authorization");
    if (header.size() < 7 || lower(header.substr(0, 7)) != "bearer ") return {};
    return header.substr(7);
}

// Revocation is tested first, so while it lasts even the configured token is refused. An empty
// result means accepted.
std::optional<TokenRefusal> App::checkToken(std::string_view token) {
    if (signOn_.revoked()) return TokenRefusal::Revoked;
    if (token.empty()) return TokenRefusal::Missing;
    if (constantTimeEqual(token, options_.token) || signOn_.accessTokenValid(token)) return std::nullopt;
    return TokenRefusal::Invalid;
}

std::atomic<int>& App::counter(LongRequest kind) const {
    switch (kind) {
        case LongRequest::EventStream:
            return eventStreams_;
        case LongRequest::ChatStream:
            return chatStreams_;
        case LongRequest::Held:
            break;
    }
    return held_;
}

// A slot comes back even above the cap, so the caller must test ok(). With 64 held requests open
// the next slot raises the counter to 65 and ok() is false, yet it counts until destroyed. It
// refers to the App's counter and must not outlive the App.
std::shared_ptr<Slot> App::longRequest(LongRequest kind) {
    int cap = kind == LongRequest::EventStream  ? Limits::maxEventStreams
              : kind == LongRequest::ChatStream ? Limits::maxChatStreams
                                                : Limits::maxHeld;
    return std::make_shared<Slot>(counter(kind), cap);
}

int App::openLongRequests(LongRequest kind) const { return counter(kind); }

Error tokenError(TokenRefusal refusal, std::string_view what) {
    if (refusal == TokenRefusal::Revoked) return {ErrorCode::Unauthorized, "token revoked"};
    return {ErrorCode::Unauthorized, "missing or invalid " + std::string(what)};
}

void App::resetAll() {
    fleet_.reset();
    housekeeping(*this);
    control_.reset();
    signOn_.reset();
}

namespace {

// The log is readable by anyone who reaches the control interface, so the stream's token and the sign-on secrets are
// masked; what a test checks (which keys were sent, in which order) stays.
constexpr std::string_view masked = "[redacted]";

// Rewrites the raw target part by part: "?a=1&token=xyz&b=2" becomes "a=1&token=[redacted]&b=2".
// At the last part amp is npos, so substr takes the whole remainder and the loop ends.
std::string maskedQuery(const Request& req) {
    auto start = req.target.find('?');
    if (start == std::string::npos) return {};
    std::string_view rest = std::string_view(req.target).substr(start + 1);
    std::string out;
    while (true) {
        auto amp = rest.find('&');
        auto part = rest.substr(0, amp);
        out += part.starts_with("token=") ? "token=" + std::string(masked) : std::string(part);
        if (amp == std::string_view::npos) break;
        out += '&';
        rest.remove_prefix(amp + 1);
    }
    return out;
}

std::string maskedBody(const Request& req) {
    std::string body = req.body.size() > 4096 ? req.body.substr(0, 4096) : req.body;
    if (req.path != "/api/v1/auth/oidc-token") return body;
    // Parses the whole body, not the copy cut at 4096 bytes, as cut JSON would not parse. With
    // exceptions off, malformed text gives a discarded value, which is no object and so is masked
    // entirely.
    auto parsed = nlohmann::ordered_json::parse(req.body, nullptr, false);
    if (!parsed.is_object()) return std::string(masked);
    for (auto key : {"code", "code_verifier", "refresh_token"})
        if (parsed.contains(key)) parsed[key] = masked;
    return halvo::jsonText(parsed);
}

}  // namespace

void App::record(const Request& req) {
    json entry{{"method", req.method},
               {"path", req.path},
               {"query", maskedQuery(req)},
               {"content_type", req.header("content-type")},
               {"if_match", req.header("if-match")},
               {"origin", req.header("origin")},
               {"body", maskedBody(req)}};
    // The event stream carries its token in the query, other calls in the header. The verdict is
    // reached before dispatch, so it reflects the sign-on state the request met, not one it
    // caused.
    std::string token = req.path == "/api/v1/events/stream" ? req.param("token").value_or("") : bearer(req);
    entry["auth"] = token.empty() ? "none" : authorized(token) ? "valid" : "invalid";
    control_.record(std::move(entry));
}

Reply App::handle(const Request& req) {
    try {
        return route(req);
    } catch (const std::exception& error) {
        // A record of an unexpected shape must never take the server down.
        return replyFor({ErrorCode::Internal, std::string("internal error: ") + error.what()});
    }
}

Reply App::route(const Request& req) {
    const auto& segments = req.segments;
    // Handled before outages, recording and faults, so a test can still end an outage or clear a
    // fault that matches every path. The first segment is read unchecked: a request must have at
    // least one.
    if (segments[0] == "__control") {
        if (!options_.control) return replyFor({ErrorCode::NotFound, "not found"});
        if (req.badEncoding) return replyFor({ErrorCode::BadRequest, "bad percent-encoding"});
        if (auto reply = router_.dispatch(*this, req)) return *std::move(reply);
        std::string name;
        for (size_t index = 1; index < segments.size(); ++index) name += (index > 1 ? "/" : "") + segments[index];
        return replyFor({ErrorCode::NotFound, "no control call " + name});
    }
    if (options_.control && control_.inOutage()) {
        // Gone away: the request is held unanswered, then its connection closes without a reply.
        control_.waitOutOutage();
        cutConnection(req);
        return replyFor({ErrorCode::Unavailable, "outage"});
    }
    bool api = segments.size() >= 2 && segments[0] == "api" && segments[1] == "v1";
    bool agent = segments[0] == "agent";
    // Recording precedes faults and the encoding check, so requests answered by either are still
    // logged. One caught by an outage has already returned and is not.
    if (options_.control && (api || agent)) record(req);
    if (options_.control)
        if (auto fault = control_.takeFault(req)) {
            // Other modes replace the answer. A delay uses wait, not pause, so its milliseconds
            // are not scaled by the pace, and then goes on to normal dispatch.
            if (fault->mode != "delay") return faultReply(*this, *fault);
            // Answered as usual, only later; a server that stops meanwhile answers at once.
            wait(fault->delayMs);
        }
    if (req.badEncoding) return replyFor({ErrorCode::BadRequest, "bad percent-encoding"});
    if (auto reply = router_.dispatch(*this, req)) return *std::move(reply);
    if (api || agent) {
        // An unknown path asks for the token first, like the known ones.
        if (auto refusal = checkToken(bearer(req))) return replyFor(tokenError(*refusal, "bearer token"));
        return replyFor({ErrorCode::NotFound, "not found"});
    }
    return serveConsole(req);
}

Reply App::serveConsole(const Request& req) {
    namespace fs = std::filesystem;
    if (options_.consoleDir.empty()) return replyFor({ErrorCode::NotFound, "not found"});
    if (req.method != "GET" && req.method != "HEAD")
        return replyFor({ErrorCode::MethodNotAllowed, "method not allowed"});
    fs::path path = options_.consoleDir;
    for (const auto& segment : req.segments) {
        if (segment.empty()) continue;
        // Decoded segments must not climb out of the console folder.
        if (segment == "." || segment == ".." || segment.find('/') != std::string::npos ||
            segment.find('\\') != std::string::npos || segment.find('\0') != std::string::npos)
            return replyFor({ErrorCode::NotFound, "not found"});
        path /= segment;
    }
    // With an error code these calls report failure as false instead of throwing, so an unreadable
    // path ends as not found.
    std::error_code ec;
    if (fs::is_directory(path, ec)) path /= "index.html";
    if (!fs::is_regular_file(path, ec)) return replyFor({ErrorCode::NotFound, "not found"});
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    Reply reply;
    reply.contentType = std::string(halvo::mimeTypeFor(path.string()));
    reply.body = contents.str();
    if (path.filename() == "index.html") reply.headers.emplace_back("Cache-Control", "no-cache");
    return reply;
}

}  // namespace sim
