#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "halvo/error.h"

namespace halvo::sys {

// A child may outlive its purpose (the browser opener runs as long as the browser
// it started), so what it writes is kept only up to this much per stream; the
// rest is read and dropped.
inline constexpr size_t kMaxCapturedBytes = 1 << 20;

struct ProcessResult {
    int exitCode = -1;   // -1 when the child ended by a signal or was killed (time-out, stop)
    std::string output;  // standard output, at most kMaxCapturedBytes
    std::string errors;  // standard error, at most kMaxCapturedBytes
};

struct ProcessOptions {
    std::string_view input;                            // written to the child's standard input, which is then closed
    std::optional<std::chrono::milliseconds> timeout;  // the child is killed once it runs past this
    std::stop_token stop;                              // the child is killed at once when a stop is requested
};

// Runs argv[0] (looked up on PATH) with the given arguments, without a shell, so
// no argument is ever re-interpreted. Secrets belong in options.input, never in argv.
// Fails only when the program cannot be started.
Result<ProcessResult> runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// True when the program can be found on PATH.
bool programExists(std::string_view name);

}  // namespace halvo::sys
