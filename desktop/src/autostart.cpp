#include "autostart.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace halvo {
namespace {

Result<std::filesystem::path> homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return std::filesystem::path(entry->pw_dir);
    return fail("no home directory");
}

}  // namespace

Result<std::string> currentExecutablePath() {
#ifdef __APPLE__
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return fail("cannot determine the executable's path");
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(buffer, ec);
    return ec ? buffer : resolved.string();
#else
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("cannot determine the executable's path: " + ec.message());
    return path.string();
#endif
}

Status enableAutoStart() {
    auto home = homeDirectory();
    if (!home) return std::unexpected(home.error());
    auto executable = currentExecutablePath();
    if (!executable) return std::unexpected(executable.error());
    return sys::installAutoStart(sys::nativeAutoStartKind(), *home, *executable);
}

Status disableAutoStart() {
    auto home = homeDirectory();
    if (!home) return std::unexpected(home.error());
    return sys::removeAutoStart(sys::nativeAutoStartKind(), *home);
}

}  // namespace halvo
