/*
 * Turns the start-at-login entry on and off by passing the home folder and platform kind to the
 * sys functions; no state is kept here.
 */
#include "start_at_login.h"

#include "home.h"

namespace halvo {

Status enableAutoStart() {
    auto home = homeDirectory();
    if (!home) return fail(ErrorCode::NotFound, "no home directory");
    auto executable = currentExecutablePath();
    if (!executable) return propagate(executable);
    return sys::installAutoStart(sys::nativeAutoStartKind(), *home, *executable);
}

Status disableAutoStart() {
    auto home = homeDirectory();
    if (!home) return fail(ErrorCode::NotFound, "no home directory");
    return sys::removeAutoStart(sys::nativeAutoStartKind(), *home);
}

bool autoStartEnabled() {
    auto home = homeDirectory();
    std::error_code ec;
    // The error code overload does not throw: a failed lookup, like a missing home, reads as not
    // enabled.
    return home && std::filesystem::exists(sys::autoStartPath(sys::nativeAutoStartKind(), *home), ec);
}

}  // namespace halvo
