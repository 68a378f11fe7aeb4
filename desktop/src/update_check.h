#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "http.h"

namespace halvo {

inline constexpr std::string_view kShellVersion = "0.1.0";
inline constexpr std::string_view kReleaseFeedPath =
    "/api/v1/repos/mirel/halvo/releases?draft=false&pre-release=false&limit=1";
inline constexpr std::chrono::seconds kUpdateCheckInterval{6 * 3600};

// Shows an informational dialog on the UI thread and returns once it is dismissed.
using ShowDialog = std::function<void(const std::string& title, const std::string& message)>;

// The release server's base address as built in, followed by the feed path.
std::string releaseFeedUrl();

// The newest release's tag with one leading "v" removed; nothing when the body is
// not a JSON array of releases or the array is empty.
std::optional<std::string> latestReleaseVersion(std::string_view feedBody);

// The dialog text for a version other than this shell's.
std::string updateMessage(const std::string& version);

struct UpdateCheckDeps {
    std::string feedUrl = releaseFeedUrl();
    std::function<Result<HttpResponse>(const HttpRequest&)> send = httpRequest;
    ShowDialog showDialog;
    // Waits between checks; returning false ends the loop.
    std::function<bool(std::chrono::seconds)> pause;
    // Ends the loop, its pause and its request in flight.
    std::stop_token stop;
};

// The update-check loop: checks at once, then every 6 hours, until `stop` is requested.
void checkUpdates(const ShowDialog& showDialog, std::stop_token stop);
// The same loop with its requests, dialog and pauses supplied.
void runUpdateCheck(const UpdateCheckDeps& deps);

}  // namespace halvo
