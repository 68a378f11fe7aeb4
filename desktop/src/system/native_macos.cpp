// What the shell uses on macOS. The build compiles one native_*.cpp, the one of
// the platform it builds for; the adapters themselves are built everywhere.
#include <mach-o/dyld.h>

#include <system_error>

#include "../start_at_login.h"
#include "autostart_entry.h"
#include "browser.h"
#include "display.h"
#include "keychain_macos.h"
#include "notify.h"

namespace halvo {

Result<std::string> currentExecutablePath() {
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return fail("cannot determine the executable's path");
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(buffer, ec);
    return ec ? buffer : resolved.string();
}

namespace sys {

AutoStartKind nativeAutoStartKind() { return AutoStartKind::LaunchAgent; }

std::string_view nativeBrowserOpener() { return "open"; }

Compositing nativeCompositing() { return compositingFromEnvironment().value_or(Compositing::Gpu); }

Keychain& platformKeychain() {
    static SecurityKeychain keychain;
    return keychain;
}

std::vector<std::string> nativeNotifyCommand(const std::string& title, const std::string& message) {
    return osascriptNotifyCommand(title, message);
}

}  // namespace sys
}  // namespace halvo
