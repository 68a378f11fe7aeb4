/*
 * Asks the release server for its newest release and turns the answer into a finding: current,
 * available or failed. checkForUpdate makes one request, newestTag picks the tag out of the feed,
 * and describe and toJson put the finding into words or JSON. runUpdateLoop repeats the check
 * between pauses and passes only available versions to offerOneAtATime, where one mutex keeps
 * dialogs from overlapping.
 */
#include "update_check.h"

#include <cctype>
#include <mutex>
#include <nlohmann/json.hpp>

#include "halvo/json_fields.h"

#ifndef HALVO_RELEASE_SERVER
#define HALVO_RELEASE_SERVER "https://releases.halvo.invalid"
#endif

namespace halvo {
namespace {

// Loops share nothing but this: a second dialog waits until the first is dismissed.
std::mutex dialogMutex;

// The tag as the feed gave it, for the release's page.
std::optional<std::string> newestTag(const nlohmann::json& feed) {
    // An empty list gives nothing just as a malformed one does; checkForUpdate tells the two apart
    // by feed.empty().
    if (!feed.is_array() || feed.empty()) return std::nullopt;
    const auto& newest = feed.front();
    if (newest.is_null()) return std::string();
    if (!newest.is_object()) return std::nullopt;
    auto tag = readText(newest, "tag_name");
    if (!tag) return std::nullopt;
    return *tag;
}

// One path segment: everything but the unreserved characters is percent-encoded.
std::string pathSegment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned bytes keep isalnum defined and the table index below 16 for non-ASCII text too; '/'
    // is 0x2F and becomes %2F.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string releaseServer() { return HALVO_RELEASE_SERVER; }

std::string releaseFeedUrl() { return releaseServer() + std::string(kReleaseFeedPath); }

std::string updateMessage(const std::string& version) {
    return "Version " + version + " is available (you have " + std::string(kShellVersion) +
           "). Download from Gitea releases.";
}

std::string describe(const UpdateFinding& finding) {
    switch (finding.state) {
        case UpdateFinding::State::Current:
            return "You're up to date (" + std::string(kShellVersion) + ")";
        case UpdateFinding::State::Available:
            return "Version " + finding.version + " is available (you have " + std::string(kShellVersion) + ").";
        case UpdateFinding::State::Failed:
            break;
    }
    return "Could not check: " + finding.failure;
}

nlohmann::json toJson(const UpdateFinding& finding) {
    // Indexed by the value of State, so the order must follow the enum's.
    static constexpr const char* kStates[] = {"current", "available", "failed"};
    nlohmann::json json = {{"state", kStates[int(finding.state)]},
                           {"current", std::string(kShellVersion)},
                           {"message", describe(finding)}};
    if (finding.state == UpdateFinding::State::Available) {
        json["latest"] = finding.version;
        json["releasePage"] = finding.releasePage;
    }
    return json;
}

UpdateFinding checkForUpdate(const UpdateCheckDeps& deps) {
    auto reply = deps.send({.url = deps.server + std::string(kReleaseFeedPath), .stop = deps.stop});
    if (!reply) return {.failure = reply.error().message};
    // The status is not looked at: only a JSON array of releases counts.
    auto feed = nlohmann::json::parse(reply->body, nullptr, false);
    // Parsing without exceptions yields a discarded value for bad JSON, which is no array either.
    // A 503 with an HTML page is reported by its status, a 200 with one as not being a list.
    if (!feed.is_array()) {
        std::string why = reply->status / 100 == 2 ? "the release feed is not a list of releases"
                                                   : "the release server answered " + std::to_string(reply->status);
        return {.failure = why};
    }
    auto tag = newestTag(feed);
    if (!tag)
        return feed.empty() ? UpdateFinding{.state = UpdateFinding::State::Current}
                            : UpdateFinding{.failure = "the release feed is not a list of releases"};
    // Tag v0.2.0 is compared as 0.2.0, while the page address keeps the tag as given. Any
    // difference counts as available; versions are not ordered.
    std::string version = tag->starts_with('v') ? tag->substr(1) : *tag;
    if (version == kShellVersion) return {.state = UpdateFinding::State::Current};
    return {.state = UpdateFinding::State::Available,
            .version = version,
            .releasePage = deps.server + "/mirel/halvo/releases/tag/" + pathSegment(*tag)};
}

void offerOneAtATime(const OfferUpdate& offer, const UpdateFinding& finding) {
    // Held until the dialog is answered, so offer must not call this function again: the mutex is
    // not recursive.
    std::lock_guard lock(dialogMutex);
    offer(finding);
}

void runUpdateLoop(const UpdateLoopDeps& deps) {
    do {
        // In a do-while, continue goes to the condition, so a switched-off check still pauses
        // before the setting is read again.
        if (!deps.enabled()) continue;
        auto finding = checkForUpdate(deps.check);
        // A stop during the request ends the loop before a dialog can open.
        if (deps.check.stop.stop_requested()) return;
        if (finding.state == UpdateFinding::State::Available) offerOneAtATime(deps.offer, finding);
    } while (!deps.check.stop.stop_requested() && deps.pause(kUpdateCheckInterval));
}

}  // namespace halvo
