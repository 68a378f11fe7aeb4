// Latency of GET /api/v1/dashboard/summary on a real halvo-sim process: idle, then with 50 event-stream clients
// connected and 10 chat replies streaming. Prints p50 and p99; asserts nothing.
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The started process gets this token on its command line, and the clients send it back, as a
// bearer header or, for the event stream, in the query.
constexpr const char* token = "bench-token";
constexpr int samples = 2000;

struct Figures {
    double p50, p99, max;
};

// Sends requests one after another over a kept-alive connection, so connection set-up stays out of
// the times while the server keeps it open. A failed request is reported, but its time still
// counts.
Figures measure(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    httplib::Headers h{{"Authorization", std::string("Bearer ") + token}};
    for (int i = 0; i < 100; ++i) c.Get("/api/v1/dashboard/summary", h);  // warm up
    std::vector<double> us;
    us.reserve(samples);
    for (int i = 0; i < samples; ++i) {
        auto t = Clock::now();
        auto r = c.Get("/api/v1/dashboard/summary", h);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        if (!r || r->status != 200) std::fprintf(stderr, "request failed\n");
    }
    std::sort(us.begin(), us.end());
    // With 2000 sorted samples these are elements 1000 and 1980, so 19 samples lie past the p99
    // one.
    return {us[us.size() / 2], us[us.size() * 99 / 100], us.back()};
}

// Listening on port 0 lets the system pick a free port, which is then read back from what the
// child prints. Returns -1 when pipe or fork fails; `port` becomes 0 when the output ends without
// an address.
pid_t startSim(const std::string& binary, int& port) {
    int out[2];
    if (pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(binary.c_str(), binary.c_str(), "--listen", "127.0.0.1:0", "--token", token, static_cast<char*>(nullptr));
        // Reached only when exec failed; _exit skips the exit handlers and the buffered output
        // that fork copied from the parent.
        _exit(127);
    }
    // While the parent held this write end, read would never report the end of the output, and a
    // child that died early would hang the loop below.
    close(out[1]);
    std::string text;
    char buf[256];
    while (text.find("token ") == std::string::npos) {
        auto n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    auto at = text.find("127.0.0.1:");
    port = at == std::string::npos ? 0 : std::stoi(text.substr(at + 10));
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    std::string binary = argc > 1 ? argv[1] : "build/bin/halvo-sim";
    int port = 0;
    pid_t pid = startSim(binary, port);
    if (pid <= 0 || port == 0) {
        std::fprintf(stderr, "could not start %s\n", binary.c_str());
        return 1;
    }
    auto idle = measure(port);

    std::atomic<bool> stop{false};
    std::atomic<int> events{0}, chatPieces{0};
    std::vector<std::thread> load;
    for (int i = 0; i < 50; ++i)
        load.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(60);
            c.Get((std::string("/api/v1/events/stream?token=") + token).c_str(), [&](const char* data, size_t n) {
                events += static_cast<int>(std::count(data, data + n, '\n'));
                return !stop.load();
            });
        });
    for (int i = 0; i < 10; ++i)
        load.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            httplib::Headers h{{"Authorization", std::string("Bearer ") + token}};
            while (!stop) {
                httplib::Request req;
                req.method = "POST";
                req.path = "/agent/chat";
                req.headers = h;
                req.set_header("Content-Type", "application/json");
                req.body = R"({"message":"restart service:nginx on host:web-01"})";
                req.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
                    // An event takes two newlines, its own line and the blank one after it: a
                    // chunk with 4 newlines adds 2.
                    chatPieces += static_cast<int>(std::count(data, data + n, '\n')) / 2;
                    return !stop.load();
                };
                c.send(req);
            }
        });
    // Gives the streams time to connect, so that the second measurement runs under load from its
    // start.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto loaded = measure(port);
    int streamed = chatPieces;

    std::printf("GET /api/v1/dashboard/summary, %d requests each, microseconds\n", samples);
    std::printf("  idle:                              p50 %8.0f   p99 %8.0f   max %8.0f\n", idle.p50, idle.p99,
                idle.max);
    std::printf("  50 event streams + 10 chat streams: p50 %8.0f   p99 %8.0f   max %8.0f\n", loaded.p50, loaded.p99,
                loaded.max);
    std::printf("  (while loaded: %d chat events streamed, %d event-stream lines read; loaded p99 / idle p99 = %.1f)\n",
                streamed, events.load(), loaded.p99 / idle.p99);
    std::fflush(stdout);

    // Stopping the server ends every stream, which lets the load threads finish.
    stop = true;
    // `stop` must already be set here: a chat thread whose stream breaks then leaves its loop
    // instead of sending again to a server that is gone.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    for (auto& t : load) t.join();
    return 0;
}
