#include "notify.h"

#include "notifier.h"
#include "process.h"

namespace halvo::sys {

std::vector<std::string> osascriptNotifyCommand(const std::string& title, const std::string& message) {
    // The run handler receives the trailing arguments as a list, so the texts are
    // never parsed as AppleScript; "--" stops a text such as "-e" being taken
    // for one more script line.
    return {"osascript",
            "-e",
            "on run argv",
            "-e",
            "display notification (item 2 of argv) with title (item 1 of argv) sound name \"default\"",
            "-e",
            "end run",
            "--",
            title,
            message};
}

Status postNotification(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, std::stop_token stop) {
    auto run = runProcess(argv, {.input = {}, .timeout = timeout, .stop = stop});
    if (!run) return propagate(run);
    if (run->exitCode != 0) {
        std::string why = run->exitCode < 0 ? "was stopped" : "exited with status " + std::to_string(run->exitCode);
        return fail(argv.front() + " " + why);
    }
    return {};
}

Status CommandNotifier::post(const Notice& notice, std::stop_token stop) {
    return postNotification(commandLine_(notice.title, notice.body), kNotifyTimeout, stop);
}

}  // namespace halvo::sys
