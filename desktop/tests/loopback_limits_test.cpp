// The loopback sign-in service against callers and servers that misbehave, over
// real sockets: foreign host names, oversized and trickled requests, more
// connections than it serves, a process that cannot make threads, and Halvo
// servers that hold, drip, never end, inflate or redirect their replies.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "fixtures/halvo_sim.h"
#include "halvo/encoding.h"
#include "http.h"
#include "signin/provider.h"
#include "signin/sign_in_service.h"
#include "watcher.h"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A plain TCP connection, for requests an HTTP client would not send.
class Raw {
public:
    // A failed connection is only remembered here; it shows up when send() returns false.
    explicit Raw(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Raw() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool send(std::string_view bytes) {
        // True only if one call took all the bytes. MSG_NOSIGNAL turns a write to a closed
        // connection into an error; otherwise SIGPIPE would end the test process.
        return connected_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // What arrives until the peer closes or `wait` passes.
    std::string read(std::chrono::milliseconds wait) {
        std::string got;
        auto until = Clock::now() + wait;
        while (true) {
            // Worked out anew on each pass, so a peer that sends a byte now and then cannot
            // stretch the wait.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd readable{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&readable, 1, int(left)) <= 0) return got;
            char chunk[4096];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            // Zero is an orderly close and a negative value an error such as a reset; both count
            // as closed by the peer. Running out of time does not.
            if (n <= 0) {
                closed_ = true;
                return got;
            }
            got.append(chunk, size_t(n));
        }
    }
    bool closedByPeer() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

int statusOf(const std::string& reply) {
    // In "HTTP/1.1 503 ..." the code takes up positions 9 to 11, so at least 12 characters are
    // needed. Anything else, an empty reply included, gives 0.
    if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
    return std::stoi(reply.substr(9, 3));
}

std::string bodyOf(const std::string& reply) {
    auto at = reply.find("\r\n\r\n");
    return at == std::string::npos ? "" : reply.substr(at + 4);
}

// What the process holds: resident memory, threads and open descriptors.
struct Holdings {
    long long mappedKib = 0;
    long long residentKib = 0;
    long threads = 0;
    long descriptors = 0;

    static Holdings now() {
        Holdings h;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            // The offsets are the lengths of the labels. The conversion skips the blanks that
            // follow and stops at the unit.
            if (line.starts_with("VmSize:")) h.mappedKib = std::stoll(line.substr(7));
            if (line.starts_with("VmRSS:")) h.residentKib = std::stoll(line.substr(6));
            if (line.starts_with("Threads:")) h.threads = std::stol(line.substr(8));
        }
        // The listing's own descriptor is counted too, but equally in each snapshot, so
        // comparisons still hold.
        for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++h.descriptors;
        return h;
    }
};

// Waits until threads and descriptors are back to `before` (they end a moment
// after the last reply); what is held then.
Holdings settledTo(const Holdings& before) {
    Holdings now = Holdings::now();
    // Gives up after 100 waits of 50 ms, about five seconds, and returns the last reading; it is
    // up to the caller to check it.
    for (int i = 0; i < 100 && (now.threads > before.threads || now.descriptors > before.descriptors); ++i) {
        std::this_thread::sleep_for(50ms);
        now = Holdings::now();
    }
    return now;
}

class LoopbackLimits : public ::testing::Test {
protected:
    void SetUp() override {
        OidcServerOptions options;
        // Port 0 asks for any free port, and port() tells which one it became.
        options.port = 0;
        options.openBrowser = [this](const std::string& url) {
            // The callbacks may run on the service's threads while the test reads these lists,
            // hence the lock.
            std::lock_guard lock(mu_);
            opened_.push_back(url);
        };
        options.saveConnection = [this](const std::string& apiUrl, const std::string&) {
            std::lock_guard lock(mu_);
            saved_.push_back(apiUrl);
        };
        options.confirmSignIn = [this](const std::string& apiUrl) {
            std::lock_guard lock(mu_);
            asked_.push_back(apiUrl);
            // Declines each sign-in, so a start that got this far would be recorded but not
            // confirmed.
            return false;
        };
        service_ = startOidcServer(options);
        ASSERT_TRUE(service_);
        port_ = service_->port();
    }
    void TearDown() override {
        // The callbacks use mu_ and the lists, which are declared after service_ and so destroyed
        // before it. Closing here stops the service while they still exist.
        if (service_) service_->close();
    }

    static constexpr const char* kPageOrigin = "halvo://app";
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // The relay answers the shell's page only, with a start ticket.
    std::string configPath(const std::string& apiUrl) const {
        return "/oidc/config?apiUrl=" + queryEscape(apiUrl) + "&ticket=" + service_->issueStartTicket().value();
    }
    std::string get(const std::string& target, const std::string& hostHeader) const {
        Raw raw(port_);
        raw.send("GET " + target + " HTTP/1.1\r\nHost: " + hostHeader + "\r\nOrigin: " + kPageOrigin +
                 "\r\nConnection: close\r\n\r\n");
        return raw.read(30s);
    }
    std::string config(const std::string& apiUrl) const { return get(configPath(apiUrl), host()); }
    // The reply body once a plain request is served again (refusals may linger a moment).
    std::string servedAgain() const {
        std::string reply;
        for (int i = 0; i < 50 && statusOf(reply) != 400; ++i) {
            if (i) std::this_thread::sleep_for(20ms);
            reply = get("/oidc/config", host());
        }
        return bodyOf(reply);
    }
    bool untouched() {
        std::lock_guard lock(mu_);
        return opened_.empty() && saved_.empty() && asked_.empty();
    }

    std::unique_ptr<OidcServer> service_;
    int port_ = 0;
    std::mutex mu_;
    std::vector<std::string> opened_, saved_, asked_;
};

TEST_F(LoopbackLimits, OnlyItsOwnHostNamesAreAnsweredAndBodiesAreRefusedUnread) {
    testing::HalvoSim sim;
    const std::string port = std::to_string(port_);
    const std::string start = "/oidc/start?apiUrl=" + queryEscape(sim.url());
    auto relay = [&] { return configPath(sim.url()); };
    const std::string fromPage = std::string("Origin: ") + kPageOrigin + "\r\n";
    struct Case {
        std::string name;
        std::string request;
        int status;
    };
    auto request = [](const std::string& line, const std::string& headers) { return line + "\r\n" + headers + "\r\n"; };
    const Case cases[] = {
        {"a rebound name", request("GET " + start + " HTTP/1.1", "Host: some.name:" + port + "\r\n"), 421},
        {"a rebound name for the relay", request("GET " + relay() + " HTTP/1.1", "Host: evil.example\r\n" + fromPage),
         421},
        {"no port", request("GET " + relay() + " HTTP/1.1", "Host: 127.0.0.1\r\n" + fromPage), 421},
        {"another port", request("GET " + relay() + " HTTP/1.1", "Host: 127.0.0.1:1\r\n" + fromPage), 421},
        {"no Host at all", request("GET " + relay() + " HTTP/1.0", fromPage), 421},
        {"127.0.0.1", request("GET " + relay() + " HTTP/1.1", "Host: 127.0.0.1:" + port + "\r\n" + fromPage), 200},
        {"localhost in any case",
         request("GET " + relay() + " HTTP/1.1", "Host: LocalHost:" + port + "\r\n" + fromPage), 200},
        {"a body announced at 2 GB",
         request("POST " + start + " HTTP/1.1", "Host: " + host() + "\r\nContent-Length: 2000000000\r\n"), 413},
        {"a body of unknown length",
         request("POST " + start + " HTTP/1.1", "Host: " + host() + "\r\nTransfer-Encoding: chunked\r\n"), 411},
        {"a compressed body",
         request("POST " + start + " HTTP/1.1",
                 "Host: " + host() + "\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n") +
             "abc",
         415},
        {"a small form is fine",
         request("POST /nowhere HTTP/1.1", "Host: " + host() + "\r\nContent-Length: 5\r\n") + "a=b&c", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(port_);
        auto sent = Clock::now();
        raw.send(c.request);
        std::string reply = raw.read(10s);
        EXPECT_EQ(statusOf(reply), c.status) << reply;
        EXPECT_LT(Clock::now() - sent, 2s) << "answered at once, without waiting for a body";
        if (c.status == 421) {
            EXPECT_EQ(bodyOf(reply), "this service answers only 127.0.0.1:" + port + " and localhost:" + port + "\n");
            EXPECT_EQ(reply.find("Access-Control-Allow-Origin"), std::string::npos);
        }
    }
    EXPECT_TRUE(untouched()) << "no start went as far as asking, opening a browser or storing";
    EXPECT_EQ(sim.requestsTo("/api/v1/auth/oidc-config").size(), 2u) << "only the two relays on our own names";
}

TEST_F(LoopbackLimits, ARequestTrickledInIsCutOffAtTheReadDeadline) {
    Raw raw(port_);
    // The blank line is left out on purpose, so the service has to keep waiting for more headers.
    ASSERT_TRUE(raw.send("GET /oidc/config?apiUrl=x HTTP/1.1\r\nHost: " + host() + "\r\n"));
    auto started = Clock::now();
    std::string reply;
    // A header line every half second would keep a per-read time-out happy forever.
    while (!raw.closedByPeer() && Clock::now() - started < 30s) {
        raw.send("X-Trickle: 1\r\n");
        // Collects any reply and also sets the pace, since it waits up to half a second for data.
        reply += raw.read(500ms);
    }
    auto took = Clock::now() - started;
    EXPECT_TRUE(raw.closedByPeer());
    // The lower bound shows that the connection was not simply dropped at once, the upper one that
    // new header lines did not extend the deadline.
    EXPECT_GE(took, 9s);
    EXPECT_LT(took, 15s);
    // The service may close without a word or send a 400 first; both are accepted.
    EXPECT_TRUE(reply.empty() || statusOf(reply) == 400) << reply;
}

TEST_F(LoopbackLimits, ConnectionsPastTheCapAreRefusedAndTheServiceStaysUp) {
    // Connections that send nothing hold their threads until the read deadline.
    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = 0; i < 64; ++i) idle.push_back(std::make_unique<Raw>(port_));
    // Gives the service time to accept the idle connections, so that the next request comes after
    // them.
    std::this_thread::sleep_for(200ms);
    // Repeated to show that a refusal does not free a place for the next caller.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        std::string reply = get("/oidc/config", host());
        EXPECT_EQ(statusOf(reply), 503) << reply;
        EXPECT_EQ(bodyOf(reply), "too many connections\n");
    }
    // Destroying the objects closes their sockets, which ends the service's wait before the read
    // deadline.
    idle.clear();
    EXPECT_EQ(servedAgain(), "apiUrl required\n") << "served again once the idle connections went";
}

TEST_F(LoopbackLimits, WithoutThreadsToBeHadConnectionsAreRefusedAndTheProcessLives) {
    // An address-space limit just above what the process maps now: no room for a
    // new thread's stack. Threads that ended may leave stacks for reuse, so a few
    // connections may still be served before the refusals begin.
    rlimit saved{};
    ::getrlimit(RLIMIT_AS, &saved);
    rlimit tight = saved;
    // VmSize is in KiB and the limit in bytes. With 100000 KiB mapped, the limit is 104096 * 1024
    // = 106594304 bytes, which leaves 4 MiB of room. Only the soft limit is lowered, so it can be
    // raised again afterwards.
    tight.rlim_cur = rlim_t(Holdings::now().mappedKib + 4096) * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);

    std::vector<std::unique_ptr<Raw>> held;
    std::string refused;
    // Each held connection can occupy one leftover stack, so refusals may start only after several
    // rounds; 20 rounds without one fail the check below.
    for (int i = 0; i < 20 && statusOf(refused) != 503; ++i) {
        held.push_back(std::make_unique<Raw>(port_));
        refused = get("/oidc/config", host());
    }
    ::setrlimit(RLIMIT_AS, &saved);
    // Checked after the old limit is back, so that the checks and their messages do not run short
    // of memory themselves.
    EXPECT_EQ(statusOf(refused), 503) << refused;
    EXPECT_EQ(bodyOf(refused), "too many connections\n");

    held.clear();
    EXPECT_EQ(servedAgain(), "apiUrl required\n") << "the service and its listener lived on";
}

// One Halvo server that misbehaves in each way and one other host: the relay ends
// every case at the deadline or the cap, credentials never move to the other host,
// and nothing stays behind in memory, threads or descriptors.
TEST_F(LoopbackLimits, HeldUpstreamsEndAtTheDeadlineOrTheCapAndLeaveNothingBehind) {
    testing::HalvoSim upstream;
    testing::HalvoSim elsewhere;
    const std::string configPath = "/api/v1/auth/oidc-config";
    const std::string farConfig = elsewhere.url() + configPath;
    struct Case {
        std::string name;
        nlohmann::json fault;
        std::string reply;  // what the relay answers, its start
        // Near the deadline for the cases that must wait for it; zero for those that may end
        // sooner.
        std::chrono::seconds atLeast;
    };
    const std::string deadline = "503\n" + upstream.url() + ": no whole reply within 15 s";
    // The drip would need 64 * 2 = 128 seconds for its body, so it can only end at the deadline.
    // It would defeat a time-out that starts again with each byte.
    const Case cases[] = {
        {"silent after accept", {{"mode", "hang"}}, deadline, 14s},
        {"one byte every 2 s",
         {{"mode", "drip"}, {"interval_ms", 2000}, {"body", std::string(64, ' ')}},
         deadline,
         14s},
        {"an endless body", {{"mode", "endless"}}, "503\n" + upstream.url() + ": reply larger than 1024 KiB", 0s},
        {"2 GB once inflated",
         {{"mode", "gzip"}, {"inflated_mib", 2048}},
         "503\n" + upstream.url() + ": compressed reply, which was not asked for",
         0s},
        {"a redirect, followed without credentials",
         {{"mode", "redirect"}, {"location", farConfig}},
         "200\n{\"issuer\":\"" + elsewhere.url() + "\"",
         0s},
    };
    // Taken after both simulators have started, so whatever they hold is part of the baseline.
    const Holdings before = Holdings::now();
    std::vector<std::future<std::pair<std::string, Clock::duration>>> relays;
    for (const auto& c : cases) {
        // Each case has a path of its own on the one upstream.
        std::string base = upstream.url() + "/" + std::to_string(relays.size());
        nlohmann::json fault = c.fault;
        fault["path"] = "/" + std::to_string(relays.size()) + configPath;
        upstream.control("fault", fault);
        // Run side by side, the cases take about one deadline in all, not the sum of their waits.
        // The base is captured by copy because it ends with this pass of the loop.
        relays.push_back(std::async(std::launch::async, [this, base] {
            auto started = Clock::now();
            std::string reply = config(base);
            // The status goes on a line of its own before the body, so one prefix comparison
            // covers both.
            return std::pair{std::to_string(statusOf(reply)) + "\n" + bodyOf(reply), Clock::now() - started};
        }));
    }
    // The credentialed requests are not redirected at all.
    upstream.control("fault", {{"path", "/api/v1/dashboard/summary"},
                               {"mode", "redirect"},
                               {"location", elsewhere.url() + "/api/v1/dashboard/summary"}});
    // A 307 asks the client to repeat the same method and body, so following it would hand the
    // code to the other host.
    upstream.control("fault", {{"path", "/api/v1/auth/oidc-token"},
                               {"mode", "redirect"},
                               {"status", 307},
                               {"location", elsewhere.url() + "/api/v1/auth/oidc-token"}});
    auto summary = httpRequest({.url = upstream.url() + "/api/v1/dashboard/summary",
                                .headers = {{"Authorization", std::string("Bearer ") + testing::HalvoSim::kToken}}});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->status, 302) << "the watcher gets the redirect itself";
    auto exchanged = exchangeCode(upstream.url(), "the-code", "the-verifier", "http://127.0.0.1:1/oidc/callback");
    ASSERT_FALSE(exchanged);
    EXPECT_EQ(exchanged.error().message, "token endpoint: 307 — Moved");

    for (size_t i = 0; i < relays.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The time was measured inside the task, so waiting here for earlier relays does not add
        // to it.
        auto [reply, took] = relays[i].get();
        EXPECT_TRUE(reply.starts_with(cases[i].reply)) << reply;
        EXPECT_GE(took, cases[i].atLeast);
        // Leaves three seconds beyond the 15-second deadline for a busy machine.
        EXPECT_LT(took, 18s);
    }
    // Shows that the redirect was really followed, so the two empty logs below are not due to an
    // unreachable host.
    EXPECT_EQ(elsewhere.requestsTo(configPath).size(), 1u) << "the one credential-free redirect";
    EXPECT_TRUE(elsewhere.requestsTo("/api/v1/dashboard/summary").empty()) << "the token stayed home";
    EXPECT_TRUE(elsewhere.requestsTo("/api/v1/auth/oidc-token").empty()) << "so did the code";

    // Threads and descriptors may go a moment after the replies, so comparing at once could fail
    // without a leak.
    Holdings after = settledTo(before);
    EXPECT_LE(after.threads, before.threads);
    EXPECT_LE(after.descriptors, before.descriptors);
    // 16 MiB is far below the 2048 MiB the compressed reply would take up, so unpacking it whole
    // would show.
    EXPECT_LT(after.residentKib - before.residentKib, 16 * 1024) << "memory stays flat";
    upstream.control("faults/clear");
}

}  // namespace
}  // namespace halvo
