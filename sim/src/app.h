#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "api/sign_on_tokens.h"
#include "control/control_state.h"
#include "event_bus.h"
#include "fleet/fleet.h"
#include "http/request.h"
#include "http/router.h"
#include "options.h"
#include "scheduler.h"

namespace sim {

// Tunables in one place.
struct Limits {
    static constexpr size_t maxBody = 1 << 20;
    static constexpr int maxEventStreams = 256;
    static constexpr int maxChatStreams = 64;
    static constexpr int maxHeld = 64;
    static constexpr int keepAliveSeconds = 15;
};

// Counts a long-lived request against its cap for as long as it lives.
class Slot {
public:
    Slot(std::atomic<int>& counter, int cap) : counter_(counter), ok_(++counter_ <= cap) {}
    ~Slot() { --counter_; }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    bool ok() const { return ok_; }

private:
    std::atomic<int>& counter_;
    bool ok_;
};

// The kinds of long-lived request, each with a cap of its own.
enum class LongRequest { EventStream, ChatStream, Held };

// Why a token is refused; nothing when it is accepted.
enum class TokenRefusal { Missing, Invalid, Revoked };

// The refusal of a request whose token is refused; `what` names where the token was looked for.
Error tokenError(TokenRefusal refusal, std::string_view what);

// The server: its state (the fleet, the event bus, the scheduler, what the control interface and the sign-on set up)
// and the way a request reaches its handler.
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

    EventBus& bus() { return bus_; }
    Fleet& fleet() { return fleet_; }
    Scheduler& scheduler() { return scheduler_; }
    ControlState& control() { return control_; }
    SignOnTokens& signOn() { return signOn_; }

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

    std::optional<TokenRefusal> checkToken(std::string_view token);
    bool authorized(std::string_view token) { return !checkToken(token); }
    std::string bearer(const Request& req) const;
    // A slot of that kind of long-lived request, held for as long as the returned object lives.
    std::shared_ptr<Slot> longRequest(LongRequest kind);
    // How many of that kind are open now.
    int openLongRequests(LongRequest kind) const;
    void resetAll();

private:
    Reply route(const Request& req);
    void record(const Request& req);
    Reply serveConsole(const Request& req);

    Options options_;
    EventBus bus_;
    Fleet fleet_;
    Scheduler scheduler_;
    ControlState control_;
    SignOnTokens signOn_;
    std::string baseUrl_;
    std::atomic<bool> stopping_{false};
    // Open long-lived requests, by LongRequest.
    mutable std::atomic<int> eventStreams_{0}, chatStreams_{0}, held_{0};
    std::atomic<int>& counter(LongRequest kind) const;
    std::mutex sleepMu_;
    std::condition_variable sleepCv_;
    std::mutex rngMu_;
    std::mt19937 rng_;
    Router router_;
};

// Lapses pending approvals past their expiry and ends mutes past their deadline; then every 20 s.
void housekeeping(App& app);
void startHousekeeping(App& app);

}  // namespace sim
