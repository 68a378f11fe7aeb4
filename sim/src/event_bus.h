#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sim {

// The live event stream: ids grow strictly over the life of the process (a reset does not rewind them).
class EventBus {
public:
    static constexpr size_t historySize = 1000;      // replayed to a reconnecting client (Last-Event-ID)
    static constexpr size_t subscriberQueue = 4000;  // a client this far behind is dropped and must reconnect

    class Subscriber {
    public:
        // Waits until frames are queued, the deadline passes or the bus is closed.
        std::vector<std::string> wait(std::chrono::steady_clock::time_point deadline);
        bool dropped() const;

    private:
        friend class EventBus;
        mutable std::mutex mu_;
        std::condition_variable cv_;
        std::deque<std::string> frames_;
        bool dropped_ = false;
    };

    uint64_t publish(const std::string& type, nlohmann::json data = nlohmann::json::object(),
                     const std::string& correlationId = {});
    std::shared_ptr<Subscriber> subscribe(uint64_t lastEventId);
    void unsubscribe(const std::shared_ptr<Subscriber>& sub);
    void close();  // wakes and drops every subscriber (shutdown)
    // Ends every open stream now; their clients reconnect and get what they missed replayed. The number ended.
    size_t dropSubscribers();
    uint64_t lastId() const;
    size_t subscriberCount() const;

private:
    static std::string frame(uint64_t id, const nlohmann::json& event);
    void push(Subscriber& sub, const std::string& frame);
    size_t dropAll();  // with mu_ held

    mutable std::mutex mu_;
    uint64_t nextId_ = 1;
    std::deque<std::pair<uint64_t, std::string>> history_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
    bool closed_ = false;
};

}  // namespace sim
