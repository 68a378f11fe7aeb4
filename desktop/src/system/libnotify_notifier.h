#pragma once

#include <filesystem>
#include <memory>

#include "notifier.h"

namespace halvo::sys {

// Notifications through the desktop's notification service (libnotify), with the
// app's icon, its desktop entry as hint, urgency, a default action and "Open".
// libnotify's calls and their callbacks run on a thread of its own with its own
// GLib main context, so a slow service never holds up the window; the thread is
// joined when the notifier goes. `icon` is a PNG file to show.
std::unique_ptr<Notifier> makeLibnotifyNotifier(OpenRoute open, std::filesystem::path icon);

}  // namespace halvo::sys
