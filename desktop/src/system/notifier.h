#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "halvo/error.h"

namespace halvo::sys {

enum class Urgency { Normal, Critical };

// What the shell tells the operator in its one notification.
struct Notice {
    std::string title;
    std::string body;
    Urgency urgency = Urgency::Normal;
    // The console view that its default action and "Open" show ("#/ops"); empty
    // shows the window as it is.
    std::string route;
};

// The shell's one notification: each post replaces what it showed before, so a
// session never collects a stack of them.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual Status post(const Notice& notice, std::stop_token stop = {}) = 0;
};

// Called, off the UI thread, when the operator opens a notice: with its route.
using OpenRoute = std::function<void(const std::string& route)>;

// Posts through a command line (osascript on macOS): no actions, no replacement;
// the command is killed after kNotifyTimeout or at a stop request.
class CommandNotifier : public Notifier {
public:
    using CommandLine = std::function<std::vector<std::string>(const std::string& title, const std::string& message)>;
    explicit CommandNotifier(CommandLine commandLine) : commandLine_(std::move(commandLine)) {}
    Status post(const Notice& notice, std::stop_token stop = {}) override;

private:
    CommandLine commandLine_;
};

// This platform's notifier (one definition per platform). `iconPng` is the app's icon.
std::unique_ptr<Notifier> nativeNotifier(OpenRoute open, std::string_view iconPng);

}  // namespace halvo::sys
