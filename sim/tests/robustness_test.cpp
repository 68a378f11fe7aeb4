// Bad input over real sockets never crashes the server nor grows it without bound; the executable starts and stops.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <random>

#include "harness.h"

using simtest::json;
using simtest::Raw;
using simtest::Sim;

namespace {

// Sends malformed, random and excessive requests to an in-process simulator, then starts the real
// executable and stops it with a signal. For hand-written bytes, exchange opens its own connection
// and reads until complete sees a whole response, and statusOf cuts out the status line to
// compare. The random and capacity tests go on to ask the same server for ordinary data, which
// shows that it still answers and what it has kept. Each of the Robustness tests builds its own
// Sim, so sessions and queues left by one do not reach the next.
std::string statusOf(const std::string& response) { return response.substr(0, response.find("\r\n")); }

// Tells Raw::read when to stop. With the blank line at offset 40 and a Content-Length of 12, the
// text is whole at 40 + 4 + 12 = 56 bytes. Without that header a response counts as whole once its
// head has arrived; a match beyond the head belongs to the body and is ignored.
bool complete(const std::string& text) {
    auto head = text.find("\r\n\r\n");
    if (head == std::string::npos) return false;
    auto lengthAt = text.find("Content-Length: ");
    if (lengthAt == std::string::npos || lengthAt > head) return true;
    return text.size() >= head + 4 + std::stoul(text.substr(lengthAt + 16));
}

std::string exchange(int port, const std::string& bytes) {
    Raw raw(port);
    raw.send(bytes);
    return raw.read(2000, complete);
}

TEST(Robustness, MalformedRequestsGetClearRefusals) {
    Sim sim;
    const std::string auth = std::string("Authorization: Bearer ") + Sim::token + "\r\n";
    auto post = [&](const std::string& path, const std::string& body, const std::string& type = "application/json") {
        return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    // The oversized body is 1 << 21 = 2,097,152 bytes, and the last escape of the entity path has
    // one hex digit where two are needed. The final row is a valid request, so a set-up that
    // refuses everything would fail here.
    const std::vector<std::pair<std::string, std::string>> cases{
        {post("/agent/chat", "{\"message\": "), "400"},
        {post("/agent/chat", "\xff\xfe\x00garbage"), "400"},
        {post("/agent/chat", "{\"message\":\"hi\"}", "text/plain"), "415"},
        {post("/api/v1/approvals/apr_1/decision", std::string(1 << 21, '{')), "413"},
        {"GET /api/v1/entities/%E0%A4%A HTTP/1.1\r\nHost: x\r\n" + auth + "Connection: close\r\n\r\n", "400"},
        {"GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "404"},
        {"GET /api/v1/dashboard/summary HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer \x01\x02\x7f\r\nConnection: "
         "close\r\n\r\n",
         "401"},
        {"GET /api/v1/dashboard/summary HTTP/1.1\r\nHost: x\r\nAuthorization: " + std::string(5000, 'A') +
             "\r\nConnection: close\r\n\r\n",
         "401"},
        {"BREW /coffee HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "400"},
        {"GET /agent/sessions HTTP/1.1\r\nHost: x\r\n" + auth + "Connection: close\r\n\r\n", "200"},
    };
    for (const auto& [request, status] : cases) {
        SCOPED_TRACE(request.substr(0, 80));
        auto response = exchange(sim.port(), request);
        // The spaces keep the code from matching inside another number: " 400 " is found in
        // "HTTP/1.1 400 Bad Request".
        EXPECT_NE(statusOf(response).find(" " + status + " "), std::string::npos) << statusOf(response);
    }
}

TEST(Robustness, RandomBytesLeaveTheServerWorking) {
    Sim sim;
    // The fixed seed repeats the same sequence on each run with the same library, so a failure can
    // be reproduced.
    std::mt19937 rng(7);
    const std::vector<std::string> prefixes{"GET /api/v1/", "POST /agent/chat HTTP/1.1\r\nContent-Length: 40\r\n\r\n",
                                            "PATCH /api/v1/checks/x HTTP/1.1\r\nIf-Match: ", "GET /idp/authorize?", ""};
    for (int round = 0; round < 300; ++round) {
        std::string bytes = prefixes[round % prefixes.size()];
        int length = std::uniform_int_distribution<int>(0, 400)(rng);
        for (int index = 0; index < length; ++index)
            bytes += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
        Raw raw(sim.port());
        raw.send(bytes);
        raw.read(round % 10 == 0 ? 50 : 5);  // most connections are dropped half-way
    }
    EXPECT_EQ(sim.get("/api/v1/dashboard/summary")->status, 200);
    // Bounded: the server's own records did not grow from garbage.
    EXPECT_EQ(sim.getJson("/agent/sessions")["sessions"].size(), 1u);
}

TEST(Robustness, WhatRequestsCanAddIsCapped) {
    Sim sim;
    for (int round = 0; round < 32; ++round) ASSERT_EQ(sim.control("chat", {{"events", json::array()}})->status, 200);
    EXPECT_EQ(sim.control("chat", {{"events", json::array()}})->status, 409);
    // This has to empty the script queue: a chat that played one of the 32 empty scripts would
    // propose no restart, and the approvals counted at the end would fall short.
    sim.control("reset");
    auto seedApprovals = sim.getJson("/api/v1/approvals?limit=1000")["items"].size();
    // Run-time sessions are capped: the oldest ones go, with what they made.
    for (int round = 0; round < 205; ++round)
        ASSERT_EQ(sim.post("/agent/chat", R"({"message":"restart service:nginx"})")->status, 200);
    auto sessions = sim.getJson("/agent/sessions")["sessions"];
    EXPECT_EQ(sessions.size(), 201u);  // the seed's one and the newest 200
    // Of 205 chats the first five sessions are dropped together with their approvals, so 200
    // approvals remain on top of those counted after the reset.
    EXPECT_EQ(sim.getJson("/api/v1/approvals?limit=1000")["items"].size(), seedApprovals + 200);
}

// The real executable: prints its URL and token, serves, and exits 0 on SIGTERM.
TEST(Executable, PrintsItsAddressAndStopsCleanly) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(HALVO_SIM_BINARY, HALVO_SIM_BINARY, "--listen", "127.0.0.1:0", "--token", "cli-token", "--data",
              HALVO_SIM_FIXTURES "/fleet", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and buffered output the child
        // copied from the test process.
        _exit(127);
    }
    // While this copy of the write end stayed open, read would not report the end of output if the
    // child died early, and the loop below would block.
    close(out[1]);
    std::string text;
    char buf[256];
    while (text.find("token cli-token\n") == std::string::npos) {
        auto length = read(out[0], buf, sizeof buf);
        if (length <= 0) break;
        text.append(buf, static_cast<size_t>(length));
    }
    close(out[0]);
    auto at = text.find("listening on http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << text;
    // The searched text is 30 characters long, so the port starts right after it, and stoi stops
    // at the first character that is not a digit. Port 0 on the command line let the system pick
    // the number.
    int port = std::stoi(text.substr(at + 30));
    httplib::Client client("127.0.0.1", port);
    EXPECT_EQ(client.Get("/api/v1/dashboard/summary", {{"Authorization", "Bearer cli-token"}})->status, 200);
    simtest::EventReader stream(port,
                                "/api/v1/events/stream?token=cli-token");  // an open stream must not hold up the exit
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // False if the signal itself killed the process instead of leading it to exit with a status.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Executable, RefusesABadCommandLine) {
    for (auto args : {std::vector<std::string>{"--listen", "nowhere"}, {"--pace", "fast"}, {"--token"}, {"--bogus"}}) {
        // The result holds either a message, for a refused command line, or the parsed Options.
        // The third row is refused because its flag lacks a value.
        auto parsed = sim::parseOptions(args);
        EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << args[0];
    }
    auto ok = sim::parseOptions({"--listen", "127.0.0.1:9", "--allow-origin", "none", "--weather", "--seed", "4"});
    ASSERT_TRUE(std::holds_alternative<sim::Options>(ok));
    EXPECT_TRUE(std::get<sim::Options>(ok).allowedOrigins.empty());
    EXPECT_EQ(std::get<sim::Options>(ok).port, 9);
}

}  // namespace
