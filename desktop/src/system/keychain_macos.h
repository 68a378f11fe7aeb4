#pragma once

#include "keychain.h"

namespace halvo::sys {

// The login keychain through the `security` tool. Writes go through its
// interactive mode (`security -i`), so the secret is read from standard input.
class SecurityKeychain : public Keychain {
public:
    explicit SecurityKeychain(std::string program = "security") : program_(std::move(program)) {}

    Result<std::string> read(const std::string& service, const std::string& account,
                             std::stop_token stop = {}) override;
    Status write(const std::string& service, const std::string& account, const std::string& secret) override;
    Status remove(const std::string& service, const std::string& account) override;

private:
    std::string program_;
};

}  // namespace halvo::sys
