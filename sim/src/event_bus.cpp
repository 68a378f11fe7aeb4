/*
 * Numbers published events, turns each into a server-sent event frame, and copies that frame into
 * one queue per subscriber, which the reader empties with wait. The bus lock covers numbering,
 * history and the subscriber list, so queues receive frames in id order. Each queue has its own
 * lock, taken inside the bus lock and not the other way round. Once a subscriber is marked dropped
 * it gets no further frames.
 */
#include "event_bus.h"

#include <algorithm>

#include "halvo/json_text.h"

namespace sim {

std::vector<std::string> EventBus::Subscriber::wait(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    // An empty result means the deadline passed or the subscriber was dropped, so the caller has
    // to ask dropped() to tell them apart.
    cv_.wait_until(lock, deadline, [&] { return !frames_.empty() || dropped_; });
    std::vector<std::string> out(std::make_move_iterator(frames_.begin()), std::make_move_iterator(frames_.end()));
    frames_.clear();
    return out;
}

bool EventBus::Subscriber::dropped() const {
    std::lock_guard lock(mu_);
    return dropped_;
}

std::string EventBus::frame(uint64_t id, const nlohmann::json& event) {
    return "id: " + std::to_string(id) + "\ndata: " + halvo::jsonText(event) + "\n\n";
}

void EventBus::push(Subscriber& sub, const std::string& text) {
    {
        std::lock_guard lock(sub.mu_);
        if (sub.dropped_) return;
        // A full queue is emptied and not trimmed, since a stream with a hole in it would look
        // complete to the client.
        if (sub.frames_.size() >= subscriberQueue) {
            sub.frames_.clear();
            sub.dropped_ = true;
        } else {
            sub.frames_.push_back(text);
        }
    }
    sub.cv_.notify_one();
}

uint64_t EventBus::publish(const std::string& type, nlohmann::json data, const std::string& correlationId) {
    std::lock_guard lock(mu_);
    uint64_t id = nextId_++;
    nlohmann::json event{{"id", id}, {"type", type}};
    if (!correlationId.empty()) event["correlation_id"] = correlationId;
    // Null data becomes an empty object, so the data key is present in every event.
    event["data"] = data.is_null() ? nlohmann::json::object() : std::move(data);
    auto text = frame(id, event);
    history_.emplace_back(id, text);
    if (history_.size() > historySize) history_.pop_front();
    for (auto& sub : subscribers_) push(*sub, text);
    return id;
}

std::shared_ptr<EventBus::Subscriber> EventBus::subscribe(uint64_t lastEventId) {
    auto sub = std::make_shared<Subscriber>();
    // Replay and registration share one hold of the bus lock, so an event published meanwhile is
    // neither lost nor sent twice.
    std::lock_guard lock(mu_);
    if (closed_) {
        // Marked as dropped from the start, so wait returns at once after close.
        sub->dropped_ = true;
        return sub;
    }
    if (lastEventId > 0)
        for (const auto& [id, text] : history_)
            if (id > lastEventId) sub->frames_.push_back(text);
    subscribers_.push_back(sub);
    return sub;
}

void EventBus::unsubscribe(const std::shared_ptr<Subscriber>& sub) {
    std::lock_guard lock(mu_);
    std::erase(subscribers_, sub);
}

void EventBus::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    dropAll();
}

size_t EventBus::dropSubscribers() {
    std::lock_guard lock(mu_);
    return dropAll();
}

size_t EventBus::dropAll() {
    for (auto& sub : subscribers_) {
        {
            std::lock_guard subscriberLock(sub->mu_);
            // Queued frames are kept here, so a reader can still take them after the drop.
            sub->dropped_ = true;
        }
        sub->cv_.notify_all();
    }
    auto dropped = subscribers_.size();
    subscribers_.clear();
    return dropped;
}

uint64_t EventBus::lastId() const {
    std::lock_guard lock(mu_);
    return nextId_ - 1;
}

size_t EventBus::subscriberCount() const {
    std::lock_guard lock(mu_);
    return subscribers_.size();
}

}  // namespace sim
