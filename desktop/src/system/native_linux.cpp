// What the shell uses on Linux. The build compiles one native_*.cpp, the one of
// the platform it builds for; the adapters themselves are built everywhere.
#include <glib.h>

#include <filesystem>
#include <system_error>

#include "../start_at_login.h"
#include "autostart_entry.h"
#include "browser.h"
#include "display.h"
#include "halvo/files.h"
#include "keychain_linux.h"
#include "libnotify_notifier.h"
#include "notify.h"

namespace halvo {

Result<std::string> currentExecutablePath() {
    std::error_code ec;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return fail("cannot determine the executable's path: " + ec.message());
    // A package upgrade replaces the file under a running shell; the kernel then
    // marks the old one, but the path is where the new one is.
    constexpr std::string_view kReplaced = " (deleted)";
    if (path.ends_with(kReplaced)) path.resize(path.size() - kReplaced.size());
    return path;
}

namespace sys {

AutoStartKind nativeAutoStartKind() { return AutoStartKind::XdgAutostart; }

std::string_view nativeBrowserOpener() { return "xdg-open"; }

// Without a render node there is no GPU to draw with, and the web view composites through a
// software GL: then every frame costs a full-window pass on the CPU.
Compositing nativeCompositing() {
    if (auto chosen = compositingFromEnvironment()) return *chosen;
    // Mesa's own switch to its software rasteriser.
    if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE"); forced && *forced && std::string_view(forced) != "0")
        return Compositing::Software;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD")) return Compositing::Gpu;
    return Compositing::Software;
}

Keychain& platformKeychain() {
    static SecretToolKeychain keychain;
    return keychain;
}

// Through the notification service, with the icon in the per-user runtime folder
// that the tray item's icon also uses.
std::unique_ptr<Notifier> nativeNotifier(OpenRoute open, std::string_view iconPng) {
    std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / "halvo" / "icons";
    std::filesystem::path icon = folder / "com.vantor.halvo-desktop.png";
    if (!makeFolders(folder, 0755) || !writeFileReplacing(icon, iconPng, 0644)) icon.clear();
    return makeLibnotifyNotifier(std::move(open), std::move(icon));
}

}  // namespace sys
}  // namespace halvo
