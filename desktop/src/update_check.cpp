/*
 * Fetches the release feed at intervals, takes the tag of its first entry and shows a dialog when
 * that differs from the built-in version. A failed request or unusable body is passed over until
 * the next round. The stop token is checked after each step that may take long.
 */
#include "update_check.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "background_tasks.h"
#include "halvo/json_fields.h"

#ifndef HALVO_RELEASE_SERVER
#define HALVO_RELEASE_SERVER "https://releases.halvo.invalid"
#endif

namespace halvo {
namespace {

// Loops share nothing but this: a second dialog waits until the first is dismissed.
std::mutex dialogMutex;

}  // namespace

std::string releaseFeedUrl() { return std::string(HALVO_RELEASE_SERVER) + std::string(kReleaseFeedPath); }

std::optional<std::string> latestReleaseVersion(std::string_view feedBody) {
    // The false argument turns parse exceptions off; bad text gives a discarded value instead.
    auto json = nlohmann::json::parse(feedBody, nullptr, false);
    if (json.is_discarded() || !json.is_array() || json.empty()) return std::nullopt;
    const auto& newest = json.front();
    if (newest.is_null()) return std::string();
    if (!newest.is_object()) return std::nullopt;
    auto tag = readText(newest, "tag_name");
    if (!tag) return std::nullopt;
    // "v0.2.0" becomes "0.2.0", the form kShellVersion has.
    if (tag->starts_with('v')) tag->erase(0, 1);
    return *tag;
}

std::string updateMessage(const std::string& version) {
    return "Version " + version + " is available (you have " + std::string(kShellVersion) +
           "). Download from Gitea releases.";
}

void runUpdateCheck(const UpdateCheckDeps& deps) {
    HttpRequest request;
    request.url = deps.feedUrl;
    request.stop = deps.stop;
    do {
        // The status is not looked at; only a JSON array of releases counts.
        auto reply = deps.send(request);
        if (deps.stop.stop_requested()) return;
        // In a do-while loop, continue jumps to the condition, so the pause still happens before
        // the next try.
        if (!reply) continue;
        auto version = latestReleaseVersion(reply->body);
        if (!version || *version == kShellVersion) continue;
        std::lock_guard lock(dialogMutex);
        // Waiting for the lock lasts as long as another loop's dialog stays open, so a stop may
        // have come meanwhile.
        if (deps.stop.stop_requested()) return;
        deps.showDialog("Update Available", updateMessage(*version));
    } while (!deps.stop.stop_requested() && deps.pause(kUpdateCheckInterval));
}

void checkUpdates(const ShowDialog& showDialog, std::stop_token stop) {
    UpdateCheckDeps deps;
    deps.showDialog = showDialog;
    deps.stop = stop;
    deps.pause = [stop](std::chrono::seconds interval) { return pauseFor(interval, stop); };
    runUpdateCheck(deps);
}

}  // namespace halvo
