/*
 * Every method takes mu_ itself and none calls another, as the mutex is not recursive. Methods
 * that can end a wait change the state under the lock, release it and then notify changed_. The
 * waits recheck their condition on waking: a held request compares faultGeneration_, an outage
 * wait its end time, and both heed stopped_.
 */
#include "control/control_state.h"

namespace sim {

// The request log and the fault numbering are kept, and stopped_ stays set once the server stops.
void ControlState::reset() {
    {
        std::lock_guard lock(mu_);
        faults_.clear();
        ++faultGeneration_;
        chatScripts_.clear();
        releaseTag_ = defaultReleaseTag_;
        outageEnds_.reset();
    }
    changed_.notify_all();
}

void ControlState::stop() {
    {
        std::lock_guard lock(mu_);
        stopped_ = true;
        ++faultGeneration_;
    }
    changed_.notify_all();
}

// Adding does not move faultGeneration_, so requests already held stay held.
Result<int> ControlState::addFault(Fault fault) {
    std::lock_guard lock(mu_);
    if (faults_.size() >= maxFaults) return fail(ErrorCode::Conflict, "too many faults");
    int id = nextFaultId_++;
    faults_.emplace_back(id, std::move(fault));
    return id;
}

void ControlState::clearFaults() {
    {
        std::lock_guard lock(mu_);
        faults_.clear();
        ++faultGeneration_;
    }
    changed_.notify_all();
}

std::optional<Fault> ControlState::takeFault(const Request& req) {
    std::lock_guard lock(mu_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        auto& fault = it->second;
        if (!fault.method.empty() && fault.method != req.method) continue;
        bool prefix = !fault.path.empty() && fault.path.back() == '*';
        bool matches = prefix ? req.path.compare(0, fault.path.size() - 1, fault.path, 0, fault.path.size() - 1) == 0
                              : req.path == fault.path;
        if (!matches) continue;
        Fault copy = fault;
        // The copy is made first because erase invalidates the reference. A count of 2 serves two
        // requests and is then removed; -1 is never counted down.
        if (fault.times > 0 && --fault.times == 0) faults_.erase(it);
        return copy;
    }
    return std::nullopt;
}

void ControlState::holdUntilFaultsChange() {
    std::unique_lock lock(mu_);
    auto generation = faultGeneration_;
    changed_.wait_for(lock, std::chrono::minutes(10), [&] { return faultGeneration_ != generation || stopped_; });
}

Result<size_t> ControlState::queueChat(json steps) {
    std::lock_guard lock(mu_);
    if (chatScripts_.size() >= chatQueueSize) return fail(ErrorCode::Conflict, "too many queued replies");
    chatScripts_.push_back(std::move(steps));
    return chatScripts_.size();
}

std::optional<json> ControlState::takeChat() {
    std::lock_guard lock(mu_);
    if (chatScripts_.empty()) return std::nullopt;
    auto script = std::move(chatScripts_.front());
    chatScripts_.pop_front();
    return script;
}

void ControlState::record(json entry) {
    std::lock_guard lock(mu_);
    requestLog_.push_back(std::move(entry));
    while (requestLog_.size() > requestLogSize) requestLog_.pop_front();
}

json ControlState::requests() const {
    std::lock_guard lock(mu_);
    return json(requestLog_);
}

void ControlState::clearRequests() {
    std::lock_guard lock(mu_);
    requestLog_.clear();
}

std::optional<std::string> ControlState::releaseTag() const {
    std::lock_guard lock(mu_);
    return releaseTag_;
}

void ControlState::setReleaseTag(std::optional<std::string> tag) {
    std::lock_guard lock(mu_);
    releaseTag_ = std::move(tag);
}

void ControlState::startOutage(std::chrono::seconds seconds) {
    {
        std::lock_guard lock(mu_);
        if (seconds.count() > 0)
            outageEnds_ = std::chrono::steady_clock::now() + seconds;
        else
            outageEnds_.reset();
    }
    changed_.notify_all();
}

bool ControlState::inOutage() const {
    std::lock_guard lock(mu_);
    return outageEnds_ && std::chrono::steady_clock::now() < *outageEnds_;
}

void ControlState::waitOutOutage() {
    std::unique_lock lock(mu_);
    // The end is read again after each wake, since startOutage may have moved or cleared it.
    // Waiting on a copy matters because the lock is released meanwhile and the optional can be
    // reset.
    while (!stopped_ && outageEnds_ && std::chrono::steady_clock::now() < *outageEnds_) {
        auto ends = *outageEnds_;
        changed_.wait_until(lock, ends);
    }
}

}  // namespace sim
