#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "event_bus.h"
#include "fleet/fleet.h"
#include "http/request.h"
#include "options.h"
#include "http/router.h"
#include "scheduler.h"

namespace sim {

// An injected failure of the control interface.
struct Fault {
    std::string path;  // a trailing '*' makes it a prefix
    std::string method;
    std::string mode;  // "status", "hang", "non_json", "delay", "drip", "endless", "gzip", "redirect"
    int status = 500;
    int delayMs = 0;  // "delay": how long the request waits before it is answered as usual
    json body;
    int times = -1;                // -1: until cleared
    int intervalMs = 1000;         // drip: the pause before each byte
    std::string location;          // redirect: where to
    long long inflatedMib = 2048;  // gzip: the size of the body once inflated
};

// Tunables in one place.
struct Limits {
    static constexpr size_t maxBody = 1 << 20;
    static constexpr int maxEventStreams = 256;
    static constexpr int maxChatStreams = 64;
    static constexpr int maxHeld = 64;
    static constexpr int keepAliveSeconds = 15;
    static constexpr size_t requestLog = 200;
    static constexpr size_t chatQueue = 32;
};

class App {
public:
    explicit App(Options options);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Reply handle(const Request& req);
    // The address clients reach this server at (known once the port is bound).
    void setBaseUrl(std::string url) { baseUrl_ = std::move(url); }
    const std::string& baseUrl() const { return baseUrl_; }
    const std::string& token() const { return options_.token; }
    const Options& options() const { return options_; }

    // Ends every stream and held request and the background work; idempotent.
    void shutdown();
    bool stopping() const { return stopping_; }
    // Sleeps ms scaled by --pace; false when the server is stopping.
    bool pause(int ms);
    // Sleeps ms as given; false when the server is stopping.
    bool wait(int ms);
    int paced(int ms) const;
    // Bounded random numbers from the --seed generator.
    int random(int lo, int hi);

    bool authorized(std::string_view token);
    std::string bearer(const Request& req) const;
    void resetAll();

    EventBus bus;
    Fleet fleet;
    Scheduler scheduler;

    // Control state (guarded by controlMu).
    std::mutex controlMu;
    std::condition_variable controlCv;  // wakes held requests when faults change
    unsigned long faultGeneration = 0;
    std::vector<std::pair<int, Fault>> faults;
    int nextFaultId = 1;
    std::deque<json> requestLog;
    std::deque<json> chatScripts;
    std::optional<std::string> releaseTag;

    // Sign-on state (guarded by oidcMu).
    std::mutex oidcMu;
    struct AuthCode {
        std::string challenge, redirectUri, user;
        std::chrono::steady_clock::time_point expires;
    };
    std::map<std::string, AuthCode> authCodes;
    std::map<std::string, std::string> refreshTokens;  // token -> user
    std::map<std::string, std::chrono::steady_clock::time_point> accessTokens;
    std::string idTokenKey;

    std::atomic<int> eventStreams{0}, chatStreams{0}, held{0};

private:
    Reply route(const Request& req);
    std::optional<Fault> takeFault(const Request& req);
    Reply applyFault(const Fault& fault);
    void record(const Request& req);
    Reply serveConsole(const Request& req);

    Options options_;
    std::string baseUrl_;
    std::atomic<bool> stopping_{false};
    std::mutex sleepMu_;
    std::condition_variable sleepCv_;
    std::mutex rngMu_;
    std::mt19937 rng_;
    Router router_;
};

// Counts a long-lived request against its cap for as long as it lives.
class Slot {
public:
    Slot(std::atomic<int>& counter, int cap) : counter_(counter), ok_(++counter_ <= cap) {}
    ~Slot() { --counter_; }
    bool ok() const { return ok_; }

private:
    std::atomic<int>& counter_;
    bool ok_;
};

void weatherStep(App& app);
void startWeather(App& app);
// Lapses pending approvals past their expiry and ends mutes past their deadline.
void housekeeping(App& app);
void startHousekeeping(App& app);

}  // namespace sim
