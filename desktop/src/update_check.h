#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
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

// The release server's base address as built in.
std::string releaseServer();
// The release server's base address followed by the feed path.
std::string releaseFeedUrl();

// The dialog text for a version other than this shell's.
std::string updateMessage(const std::string& version);

// What one check found.
struct UpdateFinding {
    enum class State { Current, Available, Failed };
    State state = State::Failed;
    std::string version;      // the newest release's, for Available
    std::string releasePage;  // its page on the release server, for Available
    std::string failure;      // why, for Failed
};

// In words, for the Settings view and the menu's check: "You're up to date (0.1.0)",
// "Version 0.2.0 is available (you have 0.1.0).", "Could not check: …".
std::string describe(const UpdateFinding& finding);
nlohmann::json toJson(const UpdateFinding& finding);

struct UpdateCheckDeps {
    std::string server = releaseServer();
    std::function<Result<HttpResponse>(const HttpRequest&)> send = httpRequest;
    std::stop_token stop;
};

// One request to the feed.
UpdateFinding checkForUpdate(const UpdateCheckDeps& deps);

// Offers a found version: shows the dialog on the UI thread and returns once it is answered.
using OfferUpdate = std::function<void(const UpdateFinding&)>;

struct UpdateLoopDeps {
    UpdateCheckDeps check;
    OfferUpdate offer;
    // Whether the automatic check is switched on; read before each check.
    std::function<bool()> enabled = [] { return true; };
    // Waits between checks, ended early by the token; returning false ends the loop.
    std::function<bool(std::chrono::seconds)> pause;
};

// The automatic check: at once, then every 6 hours, while it is switched on; only a
// version other than this shell's is shown. Ends when `stop` is requested.
void runUpdateLoop(const UpdateLoopDeps& deps);

// Dialogs of the loop and of manual checks come one at a time.
void offerOneAtATime(const OfferUpdate& offer, const UpdateFinding& finding);

}  // namespace halvo
