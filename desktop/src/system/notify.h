#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "halvo/error.h"

namespace halvo::sys {

// A notification command that has not returned by then is killed: a session
// whose notification service hangs must not hold up the caller.
inline constexpr std::chrono::milliseconds kNotifyTimeout{10'000};

// The command lines that post one notification. The texts travel as separate
// arguments, never inside script or option text, so any character arrives as typed.
std::vector<std::string> osascriptNotifyCommand(const std::string& title, const std::string& message);

// Runs the given command line and waits for it, at most `timeout` and never past a
// stop request. Fails when the command cannot be started, exits non-zero or was killed.
Status postNotification(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = kNotifyTimeout,
                        std::stop_token stop = {});

}  // namespace halvo::sys
