#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "halvo/error.h"

namespace halvo {

// What a sign-in may name as its server, and how the user is shown it.
//
// The address is an http: or https: URL without user information, query or
// fragment (a query would let a caller choose the path the service asks for),
// and without characters that could change how the dialog reads: controls, line
// and paragraph separators, spaces of any kind, bidirectional and invisible
// formatting marks, or bytes that are not UTF-8.
Status checkServerAddress(const std::string& apiUrl);

// Scheme, host and port only ("https://halvo.home.lan:8443"): what the consent
// dialog names. Fails as checkServerAddress does.
Result<std::string> serverForConsent(const std::string& apiUrl);

// The user's answer to a sign-in that some page started, asked one at a time.
// After a refusal, starts within `pause` are turned away without a question, so a
// page cannot put the dialog up again and again.
class ConsentGate {
public:
    using Clock = std::chrono::steady_clock;
    enum class Answer { Given, Refused, Busy, Paused };

    explicit ConsentGate(std::chrono::milliseconds pause) : pause_(pause) {}

    // Runs `question` unless another is open (Busy) or a refusal is recent (Paused).
    Answer ask(const std::function<bool()>& question);
    // How long the pause after the last refusal still lasts.
    std::chrono::seconds pauseLeft();

private:
    const std::chrono::milliseconds pause_;
    std::mutex mu_;
    bool asking_ = false;
    bool refused_ = false;
    Clock::time_point refusedAt_;
};

}  // namespace halvo
