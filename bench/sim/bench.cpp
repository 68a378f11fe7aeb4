// Figures of a real halvo-sim process; prints them and asserts nothing.
// 1. Latency of GET /api/v1/dashboard/summary: idle, then with 50 event-stream clients connected and 10 chat replies
//    streaming (p50 and p99).
// 2. The demo fleet beside the large one (made at start, and the same written as seed files and loaded with --data):
//    start-up time and memory, and the time of the queries a console makes of a fleet that size.
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Passed to every simulator through --token and sent back with each request, so both sides must
// use this same value.
constexpr const char* token = "bench-token";
constexpr int samples = 2000;

// Latencies in microseconds, as measure() fills them.
struct Figures {
    double p50, p99, max;
};

// Sends requests one after another on a single connection, each starting only once the previous
// one has ended, so the figures are the delay one client sees and not a throughput.
Figures measure(int port) {
    httplib::Client client("127.0.0.1", port);
    // Keeps the connection open between requests; without it each sample would also include a TCP
    // connect.
    client.set_keep_alive(true);
    httplib::Headers headers{{"Authorization", std::string("Bearer ") + token}};
    for (int round = 0; round < 100; ++round) client.Get("/api/v1/dashboard/summary", headers);  // warm up
    std::vector<double> us;
    us.reserve(samples);
    for (int round = 0; round < samples; ++round) {
        auto started = Clock::now();
        auto reply = client.Get("/api/v1/dashboard/summary", headers);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
        if (!reply || reply->status != 200) std::fprintf(stderr, "request failed\n");
    }
    // The percentiles below are read by position, which needs ascending order.
    std::sort(us.begin(), us.end());
    // With 2000 samples these are the elements at 1000, 1980 and 1999.
    return {us[us.size() / 2], us[us.size() * 99 / 100], us.back()};
}

// Starts the simulator on a port the system picks and blocks until its output shows "token " or
// ends. On failure the pid is -1 or the port is 0, so callers have to check both.
pid_t startSim(const std::string& binary, int& port, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{binary, "--listen", "127.0.0.1:0", "--token", token};
    args.insert(args.end(), extra.begin(), extra.end());
    // These pointers lead into the strings of args, which must therefore stay unchanged until
    // execv has used them.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent; the pipe then closes, which the parent sees as end of output and port
        // 0.
        _exit(127);
    }
    // The parent must drop its own write end, or read() below would never report end of file when
    // the child dies early.
    close(out[1]);
    std::string text;
    char buf[256];
    // The text may arrive in pieces, so it is gathered and searched as a whole. The address must
    // have arrived by the time "token " does, since nothing is read after that.
    while (text.find("token ") == std::string::npos) {
        auto got = read(out[0], buf, sizeof buf);
        if (got <= 0) break;
        text.append(buf, static_cast<size_t>(got));
    }
    close(out[0]);
    auto at = text.find("127.0.0.1:");
    port = at == std::string::npos ? 0 : std::stoi(text.substr(at + 10));
    return pid;
}

// Kibibytes of a /proc/PID/status line ("VmRSS", "VmHWM").
long statusKib(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The field must start the line, and stol skips the blanks after the colon and stops at the
    // unit: "VmRSS:   51200 kB" gives 51200.
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

void stopSim(pid_t pid) {
    kill(pid, SIGTERM);
    // Waits for the process to be gone, so that one simulator does not run on into the
    // measurements of the next.
    waitpid(pid, nullptr, 0);
}

// Median milliseconds of a GET, and the reply's size.
std::pair<double, size_t> timeGet(int port, const std::string& target, int times = 30) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_read_timeout(30);
    httplib::Headers headers{{"Authorization", std::string("Bearer ") + token}};
    std::vector<double> ms;
    size_t bytes = 0;
    // Runs times + 1 rounds. Round 0 is left out of the figures, because it also pays for
    // connecting and for whatever the server works out on first use.
    for (int round = 0; round <= times; ++round) {
        auto started = Clock::now();
        auto reply = client.Get(target.c_str(), headers);
        if (round > 0) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        // One failed request gives up the whole query; it shows in the table as -1.00 ms and 0
        // bytes.
        if (!reply || reply->status != 200) return {-1, 0};
        bytes = reply->body.size();
    }
    std::sort(ms.begin(), ms.end());
    // For 30 kept times this is element 15, the upper of the two middle ones.
    return {ms[ms.size() / 2], bytes};
}

struct FleetRun {
    const char* name;
    std::vector<std::string> args;
    std::string host;  // a host of the fleet, for its neighbourhood
};

void fleetFigures(const std::string& binary) {
    // The process id keeps benchmarks running at the same time out of each other's folder.
    std::string written = "/tmp/halvo-sim-bench-large-" + std::to_string(getpid());
    std::string write = binary + " --fleet large --write-fleet " + written;
    if (std::system(write.c_str()) != 0) std::fprintf(stderr, "could not write the large fleet\n");
    const FleetRun runs[] = {
        {"demo", {}, "host:web-01"},
        {"large", {"--fleet", "large"}, "host:web-01-s120"},
        {"large from seed files", {"--data", written}, "host:web-01-s120"},
    };
    std::printf("\nThe demo fleet beside the large one; query times are medians of 30 requests, milliseconds\n");
    for (const auto& run : runs) {
        int port = 0;
        // The start-up time runs from before the fork until startSim() has seen the "token " text.
        auto started = Clock::now();
        pid_t pid = startSim(binary, port, run.args);
        double startMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (pid <= 0 || port == 0) {
            std::fprintf(stderr, "could not start %s\n", run.name);
            continue;
        }
        long rssAtStart = statusKib(pid, "VmRSS");
        std::printf("  %s: start-up %.0f ms, memory %.0f MiB at start", run.name, startMs, rssAtStart / 1024.0);
        // The router is asked for under the same id in every fleet, while the host comes from the
        // run because its id differs between fleets.
        const std::pair<const char*, std::string> queries[] = {
            {"blast radius of router:gw-01", "/api/v1/entities/router:gw-01/blast-radius"},
            {"graph of router:gw-01, depth 1", "/api/v1/graph?root=router:gw-01&depth=1"},
            {"graph of router:gw-01, depth 2", "/api/v1/graph?root=router:gw-01&depth=2"},
            {"graph of the host, depth 1", "/api/v1/graph?root=" + run.host + "&depth=1"},
            {"graph of the host, depth 2", "/api/v1/graph?root=" + run.host + "&depth=2"},
            {"graph of the host, depth 3", "/api/v1/graph?root=" + run.host + "&depth=3"},
            {"entity list (hosts, 200)", "/api/v1/entities?type=host&limit=200"},
            {"signals list (200)", "/api/v1/signals?limit=200"},
            {"summary (counted once, then kept)", "/api/v1/dashboard/summary"},
        };
        std::vector<std::pair<double, size_t>> results;
        for (const auto& [label, target] : queries) results.push_back(timeGet(port, target));
        // VmHWM is the peak resident size, so it is read after the queries, to include them, and
        // before the process is stopped, while its /proc entry still exists.
        std::printf(", %.0f MiB at most\n", statusKib(pid, "VmHWM") / 1024.0);
        // results was filled in the order of queries, so one index serves both.
        for (size_t round = 0; round < results.size(); ++round)
            std::printf("    %-34s %8.2f ms  %8zu bytes\n", queries[round].first, results[round].first,
                        results[round].second);
        stopSim(pid);
    }
    std::system(("rm -rf " + written).c_str());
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
    // Atomic because all the load threads add to them while the main thread reads.
    std::atomic<int> events{0}, chatPieces{0};
    std::vector<std::thread> load;
    for (int round = 0; round < 50; ++round)
        load.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60);
            client.Get((std::string("/api/v1/events/stream?token=") + token).c_str(),
                       [&](const char* data, size_t got) {
                           events += static_cast<int>(std::count(data, data + got, '\n'));
                           // Returning false makes httplib abandon the stream; the flag is looked
                           // at only when data arrives.
                           return !stop.load();
                       });
        });
    for (int round = 0; round < 10; ++round)
        load.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            httplib::Headers headers{{"Authorization", std::string("Bearer ") + token}};
            // Sends a new chat message as soon as the last reply ends, which keeps about 10
            // replies streaming throughout the measurement.
            while (!stop) {
                httplib::Request req;
                req.method = "POST";
                req.path = "/agent/chat";
                req.headers = headers;
                req.set_header("Content-Type", "application/json");
                req.body = R"({"message":"restart service:nginx on host:web-01"})";
                req.content_receiver = [&](const char* data, size_t got, uint64_t, uint64_t) {
                    // An event is counted as two newlines, its line and the blank one that ends
                    // it, so 6 newlines in a piece add 3.
                    chatPieces += static_cast<int>(std::count(data, data + got, '\n')) / 2;
                    return !stop.load();
                };
                client.send(req);
            }
        });
    // Gives the streams time to open before measuring. What they receive meanwhile is counted too.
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
    // The fleet part runs a child that shares this standard output; flushing first keeps these
    // figures ahead of anything it prints.
    std::fflush(stdout);

    // Stopping the server ends every stream, which lets the load threads finish.
    stop = true;
    stopSim(pid);
    // The threads use stop, port and the counters by reference, and destroying a thread that was
    // not joined would terminate the program. Joining here also keeps the load out of the fleet
    // figures.
    for (auto& started : load) started.join();

    fleetFigures(binary);
    return 0;
}
