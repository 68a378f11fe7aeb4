#pragma once

#include "keychain.h"

namespace halvo::sys {

// The Secret Service (gnome-keyring, KWallet) through `secret-tool`, which
// reads the secret to store from standard input.
class SecretToolKeychain : public Keychain {
public:
    explicit SecretToolKeychain(std::string program = "secret-tool") : program_(std::move(program)) {}

    Result<std::string> read(const std::string& service, const std::string& account,
                             std::stop_token stop = {}) override;
    Status write(const std::string& service, const std::string& account, const std::string& secret) override;
    Status remove(const std::string& service, const std::string& account) override;

private:
    std::string program_;
};

}  // namespace halvo::sys
