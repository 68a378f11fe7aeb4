#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "halvo/error.h"

namespace halvo::sys {

// One secret per (service, account), kept in the user's keychain through a
// short external command. Secrets travel on standard input, never in argv.
class Keychain {
public:
    virtual ~Keychain() = default;
    // Fails when the item is missing (a NotFound error) or the store cannot be read.
    // A stop request ends the read at once (an unlock prompt may be waiting for the user).
    virtual Result<std::string> read(const std::string& service, const std::string& account,
                                     std::stop_token stop = {}) = 0;
    // Replaces an existing item. A refused write leaves the old item as it was.
    virtual Status write(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // Fails when there is no such item (NotFound) or the removal fails.
    virtual Status remove(const std::string& service, const std::string& account) = 0;
};

// What the adapters answer for a missing item.
std::unexpected<Error> itemNotFound();

// Both stores refuse a store request above this size, so a value that can be
// saved on one platform can be saved on the other. The request is measured as
// the command line the macOS tool reads on its standard input.
inline constexpr size_t kMaxStoreRequestBytes = 4096;
std::string storeRequestLine(const std::string& service, const std::string& account, const std::string& secret);
Status checkStoreRequest(const std::string& service, const std::string& account, const std::string& secret);

// A locked keychain may ask the user to unlock it; give that time, but never hang forever.
inline constexpr std::chrono::seconds kKeychainCommandTimeout{120};

struct ProcessResult;
// Shared by the adapters: a command's output without its line break, and its
// failure as "keychain: WHAT: standard error" (or the exit status when it said nothing).
std::string trimmed(std::string text);
Error commandError(const std::string& what, const ProcessResult& result);

// The adapter for the platform this build runs on (one definition per platform).
Keychain& platformKeychain();

}  // namespace halvo::sys
