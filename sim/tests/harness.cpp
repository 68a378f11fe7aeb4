/*
 * Runs a whole simulator inside the test process and gives tests several ways to talk to it. Sim
 * starts the app and its server on a free loopback port and wraps plain HTTP calls. Raw is a bare
 * TCP socket for tests that care about exact bytes or broken connections. EventReader keeps a Raw
 * reading on its own thread and gathers the text under a lock; dataLines turns that text into
 * events.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace simtest {

Sim::Sim(std::string dataDir, std::vector<std::string> extraArgs) {
    // Port 0 lets the system pick a free one, so test programs can run side by side.
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--token", token, "--control", "--pace", "0"};
    if (!dataDir.empty()) args.insert(args.end(), {"--data", std::move(dataDir)});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    auto parsed = sim::parseOptions(args);
    if (!std::holds_alternative<sim::Options>(parsed)) throw std::runtime_error("bad test options");
    app_ = std::make_unique<sim::App>(std::get<sim::Options>(parsed));
    server_ = std::make_unique<sim::HttpServer>(*app_);
    port_ = server_->bind("127.0.0.1", 0);
    if (port_ <= 0) throw std::runtime_error("cannot bind");
    // The real port is known only after bind, and the address has to be in place before start lets
    // requests in.
    app_->setBaseUrl(url());
    server_->start();
    // Any reply ends the wait, whatever its status, since a result is empty only when the request
    // itself failed.
    for (int round = 0; round < 200 && !get("/api/v1/dashboard/summary"); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

Sim::~Sim() {
    app_->shutdown();
    server_->stop();
}

httplib::Client Sim::client() const {
    httplib::Client client("127.0.0.1", port_);
    // Targets go out as written, so tests control the exact path and query.
    client.set_url_encode(false);
    client.set_read_timeout(10);
    return client;
}

namespace {
httplib::Headers authHeaders(bool auth) {
    httplib::Headers headers;
    if (auth) headers.emplace("Authorization", std::string("Bearer ") + Sim::token);
    return headers;
}
}  // namespace

httplib::Result Sim::get(const std::string& target, bool auth) { return client().Get(target, authHeaders(auth)); }
httplib::Result Sim::del(const std::string& target) { return client().Delete(target, authHeaders(true)); }
httplib::Result Sim::post(const std::string& target, const std::string& body, bool auth) {
    // An empty body is sent without a content type.
    if (body.empty()) return client().Post(target, authHeaders(auth));
    return client().Post(target, authHeaders(auth), body, "application/json");
}
httplib::Result Sim::patch(const std::string& target, const std::string& body, const std::string& ifMatch) {
    auto headers = authHeaders(true);
    // The caller supplies the quotes of the entity tag, as in "\"3\"".
    if (!ifMatch.empty()) headers.emplace("If-Match", ifMatch);
    return client().Patch(target, headers, body, "application/json");
}
httplib::Result Sim::control(const std::string& name, const json& body) {
    // Sends no token; the control calls work without one.
    return client().Post("/__control/" + name, body.dump(), "application/json");
}
json Sim::getJson(const std::string& target) {
    auto reply = get(target);
    // A null value stands for no reply or any status but 200. A body that is no JSON gives a
    // discarded value instead.
    if (!reply || reply->status != 200) return json();
    return json::parse(reply->body, nullptr, false);
}

Raw::Raw(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
}

Raw::~Raw() {
    if (fd_ >= 0) ::close(fd_);
}

bool Raw::send(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return; otherwise SIGPIPE could end the test program.
        auto moved = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (moved <= 0) return false;
        off += static_cast<size_t>(moved);
    }
    return true;
}

// Returns what it has on timeout, on a closed connection or when done holds. The text alone does
// not tell which it was.
std::string Raw::read(int timeoutMs, const std::function<bool(const std::string&)>& done) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd readable{fd_, POLLIN, 0};
        // Waits in slices of 1 to 20 ms; the lower bound keeps a negative rest from meaning an
        // endless wait.
        if (::poll(&readable, 1, static_cast<int>(std::clamp<long long>(left, 1, 20))) <= 0) continue;
        char buf[8192];
        auto moved = ::recv(fd_, buf, sizeof buf, 0);
        if (moved <= 0) break;
        out.append(buf, static_cast<size_t>(moved));
        // The condition sees all bytes of this call, so a match may span several reads.
        if (done && done(out)) break;
    }
    return out;
}

EventReader::EventReader(int port, const std::string& target, const std::string& lastEventId)
    : raw_(std::make_unique<Raw>(port)) {
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
    if (!lastEventId.empty()) req += "Last-Event-ID: " + lastEventId + "\r\n";
    raw_->send(req + "\r\n");
    thread_ = std::thread([this] {
        while (!stop_) {
            // Reads before taking the lock, so rawText never waits on the socket.
            auto chunk = raw_->read(50);
            std::lock_guard lock(mu_);
            text_ += chunk;
        }
    });
}

EventReader::~EventReader() {
    stop_ = true;
    // The thread uses the members, so it must end before they are destroyed. It notices stop_
    // after a read of at most about 50 ms.
    thread_.join();
}

std::string EventReader::rawText() {
    std::lock_guard lock(mu_);
    return text_;
}

std::vector<json> EventReader::waitFor(size_t count, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<json> events;
    do {
        // Parses the whole text anew each round. On timeout the list may be shorter than count, so
        // callers check its size.
        events = dataLines(rawText());
        if (events.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return events;
}

std::vector<json> dataLines(const std::string& body) {
    std::vector<json> out;
    size_t pos = 0;
    while (true) {
        auto at = body.find("data: ", pos);
        if (at == std::string::npos) break;
        auto end = body.find('\n', at);
        // A line without its newline is still arriving; it is left for a later call.
        if (end == std::string::npos) break;
        // Skips the 6 characters of the prefix: in "data: {}" with its newline at 8, the 2
        // characters from 6 on are parsed.
        auto parsed = json::parse(body.substr(at + 6, end - at - 6), nullptr, false);
        if (!parsed.is_discarded()) out.push_back(parsed);
        pos = end;
    }
    return out;
}

}  // namespace simtest
