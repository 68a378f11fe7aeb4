#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "http/server.h"

namespace simtest {

using json = nlohmann::json;

// A halvo-sim of the test's own, in-process, on a free loopback port, with instant pacing and control on.
class Sim {
public:
    // An empty dataDir passes no --data (for --fleet large in extraArgs).
    explicit Sim(std::string dataDir = HALVO_SIM_FIXTURES "/fleet", std::vector<std::string> extraArgs = {});
    ~Sim();

    sim::App& app() { return *app_; }
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    static constexpr const char* token = "test-token";

    // Requests with the bearer token (unless auth is false), JSON content type on bodies.
    httplib::Result get(const std::string& target, bool auth = true);
    httplib::Result del(const std::string& target);
    httplib::Result post(const std::string& target, const std::string& body = "", bool auth = true);
    httplib::Result patch(const std::string& target, const std::string& body, const std::string& ifMatch);
    httplib::Result control(const std::string& name, const json& body = json::object());
    json getJson(const std::string& target);

private:
    httplib::Client client() const;

    std::unique_ptr<sim::App> app_;
    std::unique_ptr<sim::HttpServer> server_;
    int port_ = 0;
};

// A plain TCP connection for what an HTTP client would not send.
class Raw {
public:
    explicit Raw(int port);
    ~Raw();
    bool send(const std::string& bytes);
    // Reads until the peer closes, the predicate holds for what was read, or the time-out passes.
    std::string read(int timeoutMs, const std::function<bool(const std::string&)>& done = {});

private:
    int fd_ = -1;
};

// Reads an event stream in the background and collects its data lines' JSON.
class EventReader {
public:
    EventReader(int port, const std::string& target, const std::string& lastEventId = {});
    ~EventReader();
    // Waits until at least n events arrived; all events so far.
    std::vector<json> waitFor(size_t count, int timeoutMs = 5000);
    std::string rawText();

private:
    std::unique_ptr<Raw> raw_;
    std::thread thread_;
    std::mutex mu_;
    std::string text_;
    std::atomic<bool> stop_{false};
};

// Parses the "data: " lines of a stream body.
std::vector<json> dataLines(const std::string& body);

}  // namespace simtest
