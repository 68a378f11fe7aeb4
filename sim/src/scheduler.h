#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace sim {

// One background thread that runs delayed work (executions, Velis's follow-ups, weather) in time order.
class Scheduler {
public:
    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void after(std::chrono::milliseconds delay, std::function<void()> fn);
    void stop();  // drops pending work and joins

private:
    struct Item {
        std::chrono::steady_clock::time_point at;
        unsigned long long seq;
        std::function<void()> fn;
        bool operator>(const Item& other) const { return at != other.at ? at > other.at : seq > other.seq; }
    };
    void run();

    std::mutex mu_;
    std::condition_variable cv_;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> items_;
    unsigned long long seq_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace sim
