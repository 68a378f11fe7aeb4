#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/error.h"
#include "http/request.h"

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

// What the control interface has set up: faults, queued chat replies, the request log, the release tag and an outage.
// Its own lock guards it; waits on it end when the server stops.
class ControlState {
public:
    static constexpr size_t maxFaults = 100;
    static constexpr size_t requestLogSize = 200;
    static constexpr size_t chatQueueSize = 32;

    explicit ControlState(std::optional<std::string> releaseTag) : defaultReleaseTag_(std::move(releaseTag)) {
        releaseTag_ = defaultReleaseTag_;
    }

    // Back to no faults, no queued replies, no outage and the release tag of the command line; held requests go.
    void reset();
    // Wakes every wait for good (the server stops).
    void stop();

    Result<int> addFault(Fault fault);
    void clearFaults();  // held requests are then released
    // The first fault for this request, counted down when it applies a number of times only.
    std::optional<Fault> takeFault(const Request& req);
    // Holds the caller until the faults change or the server stops (a "hang" fault), at most ten minutes.
    void holdUntilFaultsChange();

    // A scripted chat reply for the next chat request, first in, first out; the number queued.
    Result<size_t> queueChat(json steps);
    std::optional<json> takeChat();

    void record(json entry);
    json requests() const;
    void clearRequests();

    std::optional<std::string> releaseTag() const;
    void setReleaseTag(std::optional<std::string> tag);

    // For `seconds` nothing outside the control interface is answered; 0 ends an outage now.
    void startOutage(std::chrono::seconds seconds);
    bool inOutage() const;
    // Waits until the outage is over or the server stops.
    void waitOutOutage();

private:
    mutable std::mutex mu_;
    std::condition_variable changed_;  // faults changed, an outage ended, or the server stops
    bool stopped_ = false;
    unsigned long faultGeneration_ = 0;
    std::vector<std::pair<int, Fault>> faults_;
    int nextFaultId_ = 1;
    std::deque<json> requestLog_;
    std::deque<json> chatScripts_;
    std::optional<std::string> defaultReleaseTag_;
    std::optional<std::string> releaseTag_;
    std::optional<std::chrono::steady_clock::time_point> outageEnds_;
};

}  // namespace sim
