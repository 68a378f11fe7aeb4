#include "app.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/areas.h"
#include "control/fault_bodies.h"
#include "halvo/json_text.h"
#include "halvo/mime.h"
#include "util.h"

namespace sim {

App::App(Options options)
    : fleet(options.dataDir),
      options_(std::move(options)),
      rng_(options_.seed),
      router_({&inventoryArea(), &operationsArea(), &knowledgeArea(), &agentArea(), &signOnArea(), &releaseArea(),
               &controlArea()}) {
    if (options_.token.empty()) options_.token = randomToken();
    releaseTag = options_.releaseTag;
    idTokenKey = randomToken(32);
    baseUrl_ = "http://" + options_.host + ":" + std::to_string(options_.port);
    housekeeping(*this);
    startHousekeeping(*this);
    if (options_.weather) startWeather(*this);
}

App::~App() { shutdown(); }

void App::shutdown() {
    if (stopping_.exchange(true)) return;
    sleepCv_.notify_all();
    {
        std::lock_guard lock(controlMu);
        ++faultGeneration;
    }
    controlCv.notify_all();
    bus.close();
    scheduler.stop();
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
    auto h = req.header("authorization");
    if (h.size() < 7 || lower(h.substr(0, 7)) != "bearer ") return {};
    return h.substr(7);
}

bool App::authorized(std::string_view token) {
    if (token.empty()) return false;
    if (constantTimeEqual(token, options_.token)) return true;
    std::lock_guard lock(oidcMu);
    auto it = accessTokens.find(std::string(token));
    if (it == accessTokens.end()) return false;
    if (it->second < std::chrono::steady_clock::now()) {
        accessTokens.erase(it);
        return false;
    }
    return true;
}

void App::resetAll() {
    fleet.reset();
    housekeeping(*this);
    std::lock_guard lock(controlMu);
    faults.clear();
    ++faultGeneration;
    chatScripts.clear();
    releaseTag = options_.releaseTag;
    controlCv.notify_all();
}

namespace {

// The log is readable by anyone who reaches the control interface, so the stream's token and the sign-on secrets are
// masked; what a test checks (which keys were sent, in which order) stays.
constexpr std::string_view masked = "[redacted]";

std::string maskedQuery(const Request& req) {
    auto q = req.target.find('?');
    if (q == std::string::npos) return {};
    std::string_view rest = std::string_view(req.target).substr(q + 1);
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
    std::string token = req.path == "/api/v1/events/stream" ? req.param("token").value_or("") : bearer(req);
    entry["auth"] = token.empty() ? "none" : authorized(token) ? "valid" : "invalid";
    std::lock_guard lock(controlMu);
    requestLog.push_back(std::move(entry));
    while (requestLog.size() > Limits::requestLog) requestLog.pop_front();
}

std::optional<Fault> App::takeFault(const Request& req) {
    std::lock_guard lock(controlMu);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        auto& f = it->second;
        if (!f.method.empty() && f.method != req.method) continue;
        bool match = !f.path.empty() && f.path.back() == '*'
                         ? req.path.compare(0, f.path.size() - 1, f.path, 0, f.path.size() - 1) == 0
                         : req.path == f.path;
        if (!match) continue;
        Fault copy = f;
        if (f.times > 0 && --f.times == 0) faults.erase(it);
        return copy;
    }
    return std::nullopt;
}

Reply App::applyFault(const Fault& fault) {
    if (fault.mode == "hang") {
        Slot slot(held, Limits::maxHeld);
        if (!slot.ok()) return replyFor({ErrorCode::Unavailable, "too many held requests"});
        std::unique_lock lock(controlMu);
        auto generation = faultGeneration;
        controlCv.wait_for(lock, std::chrono::minutes(10),
                           [&] { return faultGeneration != generation || stopping_.load(); });
        return replyFor({ErrorCode::Unavailable, "held request released"});
    }
    if (fault.mode == "non_json") {
        Reply r;
        r.status = fault.status;
        r.contentType = "text/html; charset=utf-8";
        r.body = "<!doctype html><html><body><h1>Bad gateway</h1><p>not JSON</p></body></html>";
        return r;
    }
    if (fault.mode == "redirect") {
        Reply r;
        r.status = fault.status;
        r.contentType = "text/plain; charset=utf-8";
        r.body = "Moved";
        r.headers.emplace_back("Location", fault.location);
        return r;
    }
    // The misbehaving peers a client must survive: a reply that trickles, one that never
    // ends, one that inflates a thousandfold. Each ends when the client goes or the server stops.
    if (fault.mode == "drip") {
        Reply r;
        r.status = fault.status;
        std::string body = fault.body.is_string() ? fault.body.get<std::string>()
                                                  : halvo::jsonText(fault.body.is_null() ? json::object() : fault.body);
        r.stream = [this, body, interval = fault.intervalMs](StreamSink& sink) {
            for (char c : body)
                if (!wait(interval) || !sink.write(std::string_view(&c, 1))) return;
        };
        return r;
    }
    if (fault.mode == "endless") {
        Reply r;
        r.status = fault.status;
        r.stream = [this](StreamSink& sink) {
            const std::string filler(64 * 1024, ' ');
            if (!sink.write("[")) return;
            while (!stopping_ && sink.write(filler)) {
            }
        };
        return r;
    }
    if (fault.mode == "gzip") {
        Reply r;
        r.status = fault.status;
        r.headers.emplace_back("Content-Encoding", "gzip");
        const std::string& compressed = gzipOfZeros(fault.inflatedMib);
        r.stream = [this, &compressed](StreamSink& sink) {
            constexpr size_t kChunk = 64 * 1024;
            for (size_t at = 0; at < compressed.size() && !stopping_; at += kChunk)
                if (!sink.write(std::string_view(compressed).substr(at, kChunk))) return;
        };
        return r;
    }
    if (fault.body.is_binary()) {
        Reply r;
        r.status = fault.status;
        r.contentType = "text/plain; charset=utf-8";
        r.body.assign(fault.body.get_binary().begin(), fault.body.get_binary().end());
        return r;
    }
    if (fault.body.is_string()) {
        Reply r;
        r.status = fault.status;
        r.contentType = "text/plain; charset=utf-8";
        r.body = fault.body.get<std::string>();
        return r;
    }
    return jsonReply(fault.body.is_null() ? json{{"error", "injected fault"}} : fault.body, fault.status);
}

Reply App::handle(const Request& req) {
    try {
        return route(req);
    } catch (const std::exception& e) {
        // A record of an unexpected shape must never take the server down.
        return replyFor({ErrorCode::Internal, std::string("internal error: ") + e.what()});
    }
}

Reply App::route(const Request& req) {
    const auto& seg = req.segments;
    if (seg[0] == "__control") {
        if (!options_.control) return replyFor({ErrorCode::NotFound, "not found"});
        if (req.badEncoding) return replyFor({ErrorCode::BadRequest, "bad percent-encoding"});
        if (auto reply = router_.dispatch(*this, req)) return *std::move(reply);
        std::string name;
        for (size_t i = 1; i < seg.size(); ++i) name += (i > 1 ? "/" : "") + seg[i];
        return replyFor({ErrorCode::NotFound, "no control call " + name});
    }
    bool api = seg.size() >= 2 && seg[0] == "api" && seg[1] == "v1";
    bool agent = seg[0] == "agent";
    if (options_.control && (api || agent)) record(req);
    if (options_.control)
        if (auto fault = takeFault(req)) {
            if (fault->mode != "delay") return applyFault(*fault);
            // Answered as usual, only later; a server that stops meanwhile answers at once.
            wait(fault->delayMs);
        }
    if (req.badEncoding) return replyFor({ErrorCode::BadRequest, "bad percent-encoding"});
    if (auto reply = router_.dispatch(*this, req)) return *std::move(reply);
    if (api || agent) {
        // An unknown path asks for the token first, like the known ones.
        if (!authorized(bearer(req))) return replyFor({ErrorCode::Unauthorized, "missing or invalid bearer token"});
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
    for (const auto& s : req.segments) {
        if (s.empty()) continue;
        // Decoded segments must not climb out of the console folder.
        if (s == "." || s == ".." || s.find('/') != std::string::npos || s.find('\\') != std::string::npos ||
            s.find('\0') != std::string::npos)
            return replyFor({ErrorCode::NotFound, "not found"});
        path /= s;
    }
    std::error_code ec;
    if (fs::is_directory(path, ec)) path /= "index.html";
    if (!fs::is_regular_file(path, ec)) return replyFor({ErrorCode::NotFound, "not found"});
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    Reply r;
    r.contentType = std::string(halvo::mimeTypeFor(path.string()));
    r.body = ss.str();
    if (path.filename() == "index.html") r.headers.emplace_back("Cache-Control", "no-cache");
    return r;
}

}  // namespace sim
