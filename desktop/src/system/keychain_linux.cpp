#include "keychain_linux.h"

#include "process.h"

namespace halvo::sys {
namespace {

constexpr std::string_view itemLabel = "Halvo Desktop connection";

}  // namespace

// secret-tool exits 1 both for "no such item" and for a store it cannot reach;
// only the latter says why on standard error.
Result<std::string> SecretToolKeychain::read(const std::string& service, const std::string& account) {
    auto run = runProcess({program_, "lookup", "service", service, "account", account},
                          {.timeout = keychainCommandTimeout});
    if (!run) return std::unexpected(run.error());
    if (run->exitCode == 1 && trimmed(run->errors).empty()) return fail(std::string(keychainItemNotFound));
    if (run->exitCode != 0) return std::unexpected(commandError("read", *run));
    return trimmed(run->output);
}

Status SecretToolKeychain::write(const std::string& service, const std::string& account, const std::string& secret) {
    if (auto ok = checkStoreRequest(service, account, secret); !ok) return ok;
    auto run = runProcess({program_, "store", "--label=" + std::string(itemLabel), "service", service, "account", account},
                          {.input = secret, .timeout = keychainCommandTimeout});
    if (!run) return std::unexpected(run.error());
    if (run->exitCode != 0) return std::unexpected(commandError("write", *run));
    return {};
}

Status SecretToolKeychain::remove(const std::string& service, const std::string& account) {
    // `clear` cannot tell a missing item from a failed removal, so look first.
    auto existing = read(service, account);
    if (!existing) return std::unexpected(existing.error());
    auto run = runProcess({program_, "clear", "service", service, "account", account},
                          {.timeout = keychainCommandTimeout});
    if (!run) return std::unexpected(run.error());
    if (run->exitCode != 0) return std::unexpected(commandError("remove", *run));
    return {};
}

}  // namespace halvo::sys
