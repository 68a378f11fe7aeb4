#include "keychain_linux.h"

#include "process.h"

namespace halvo::sys {
namespace {

constexpr std::string_view kItemLabel = "Halvo Desktop connection";

}  // namespace

// secret-tool exits 1 both for "no such item" and for a store it cannot reach;
// only the latter says why on standard error.
Result<std::string> SecretToolKeychain::read(const std::string& service, const std::string& account,
                                             std::stop_token stop) {
    auto run = runProcess({program_, "lookup", "service", service, "account", account},
                          {.timeout = kKeychainCommandTimeout, .stop = stop});
    if (!run) return propagate(run);
    if (run->exitCode == 1 && trimmed(run->errors).empty()) return itemNotFound();
    if (run->exitCode != 0) return std::unexpected(commandError("read", *run));
    return trimmed(run->output);
}

Status SecretToolKeychain::write(const std::string& service, const std::string& account, const std::string& secret) {
    if (auto ok = checkStoreRequest(service, account, secret); !ok) return ok;
    auto run =
        runProcess({program_, "store", "--label=" + std::string(kItemLabel), "service", service, "account", account},
                   {.input = secret, .timeout = kKeychainCommandTimeout});
    if (!run) return propagate(run);
    if (run->exitCode != 0) return std::unexpected(commandError("write", *run));
    return {};
}

Status SecretToolKeychain::remove(const std::string& service, const std::string& account) {
    // `clear` cannot tell a missing item from a failed removal, so look first.
    auto existing = read(service, account);
    if (!existing) return propagate(existing);
    auto run =
        runProcess({program_, "clear", "service", service, "account", account}, {.timeout = kKeychainCommandTimeout});
    if (!run) return propagate(run);
    if (run->exitCode != 0) return std::unexpected(commandError("remove", *run));
    return {};
}

}  // namespace halvo::sys
