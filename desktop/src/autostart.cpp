/*
 * Finds the running executable and adds or removes its start-at-login entry. Enabling needs both
 * the home directory and the executable's path and stops at the first it cannot get. Disabling
 * needs only the home directory.
 */
#include "autostart.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "home.h"

namespace halvo {

Result<std::string> currentExecutablePath() {
#ifdef __APPLE__
    uint32_t size = 0;
    // With no room to write, this call only sets size to the length needed.
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return fail("cannot determine the executable's path");
    // Drops the terminating zero, which would otherwise stay inside the string.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(buffer, ec);
    // If links cannot be resolved, the path as the system reported it is still used.
    return ec ? buffer : resolved.string();
#else
    std::error_code ec;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return fail("cannot determine the executable's path: " + ec.message());
    // A package upgrade replaces the file under a running shell; the kernel then
    // marks the old one, but the path is where the new one is.
    constexpr std::string_view replaced = " (deleted)";
    if (path.ends_with(replaced)) path.resize(path.size() - replaced.size());
    return path;
#endif
}

Status enableAutoStart() {
    auto home = homeDirectory();
    if (!home) return fail("no home directory");
    auto executable = currentExecutablePath();
    if (!executable) return std::unexpected(executable.error());
    return sys::installAutoStart(sys::nativeAutoStartKind(), *home, *executable);
}

Status disableAutoStart() {
    auto home = homeDirectory();
    if (!home) return fail("no home directory");
    return sys::removeAutoStart(sys::nativeAutoStartKind(), *home);
}

}  // namespace halvo
