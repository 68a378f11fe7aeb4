#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "../platform/desktop.h"
#include "sign_in_service.h"

namespace halvo {

// The sign-in service starts before the window exists and may ask the user once
// it does; without a window (before it, or once the application is ending) the
// answer is no.
class SignInConsent {
public:
    void attach(std::shared_ptr<platform::App> app);
    bool ask(const std::string& server);

private:
    std::mutex mu_;
    std::weak_ptr<platform::App> app_;
};

// The shell's loopback sign-in service: started right after the window's first
// paint, or earlier if the page asks for a sign-in ticket first; never once it
// was closed.
class SignInService {
public:
    using SaveConnection = std::function<void(const std::string& apiUrl, const std::string& token)>;
    SignInService(std::shared_ptr<SignInConsent> consent, int port, SaveConnection save)
        : consent_(std::move(consent)), port_(port), save_(std::move(save)) {}

    // Empty when the port could not be had.
    std::shared_ptr<OidcServer> ensureStarted();
    void close();

private:
    std::shared_ptr<SignInConsent> consent_;
    const int port_;
    SaveConnection save_;
    std::mutex mu_;
    bool started_ = false;
    bool closed_ = false;
    std::shared_ptr<OidcServer> server_;
};

}  // namespace halvo
