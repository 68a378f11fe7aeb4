/*
 * Each operation is one run of a child program whose outcome becomes a result. A run that could
 * not be started is passed on unchanged, the exit code for a missing item gets its own error, and
 * other non-zero codes become a command error. Storing differs in that its command is sent as a
 * line of input.
 */
#include "keychain_macos.h"

#include "process.h"

namespace halvo::sys {
namespace {

// `security` exits with errSecItemNotFound (-25300) truncated to a byte.
constexpr int kItemNotFoundExit = 44;

}  // namespace

Result<std::string> SecurityKeychain::read(const std::string& service, const std::string& account,
                                           std::stop_token stop) {
    auto run = runProcess({program_, "find-generic-password", "-s", service, "-a", account, "-w"},
                          {.timeout = kKeychainCommandTimeout, .stop = stop});
    if (!run) return propagate(run);
    if (run->exitCode == kItemNotFoundExit) return itemNotFound();
    if (run->exitCode != 0) return std::unexpected(commandError("read", *run));
    // With -w the tool prints just the password and a line break, which is not part of the secret.
    return trimmed(run->output);
}

Status SecurityKeychain::write(const std::string& service, const std::string& account, const std::string& secret) {
    // A request that fails the check returns before any process is started.
    if (auto ok = checkStoreRequest(service, account, secret); !ok) return ok;
    std::string line = storeRequestLine(service, account, secret);
    // `line` has to outlive the call, because the input option is only a view of it.
    auto run = runProcess({program_, "-i"}, {.input = line, .timeout = kKeychainCommandTimeout});
    if (!run) return propagate(run);
    // Interactive mode reports a failed command on standard error but may still exit 0.
    if (run->exitCode != 0 || !trimmed(run->errors).empty()) return std::unexpected(commandError("write", *run));
    return {};
}

Status SecurityKeychain::remove(const std::string& service, const std::string& account) {
    auto run = runProcess({program_, "delete-generic-password", "-s", service, "-a", account},
                          {.timeout = kKeychainCommandTimeout});
    if (!run) return propagate(run);
    if (run->exitCode == kItemNotFoundExit) return itemNotFound();
    if (run->exitCode != 0) return std::unexpected(commandError("remove", *run));
    return {};
}

}  // namespace halvo::sys
