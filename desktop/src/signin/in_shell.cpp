/*
 * Links the shell's window with the loopback sign-in service. The service is started on demand, at
 * most once, and its consent question travels through a weak reference to the application.
 */
#include "in_shell.h"

namespace halvo {

void SignInConsent::attach(std::shared_ptr<platform::App> app) {
    std::lock_guard lock(mu_);
    app_ = std::move(app);
}

bool SignInConsent::ask(const std::string& server) {
    // The lock covers only the pointer copy, so attach need not wait while a question is open.
    std::shared_ptr<platform::App> app;
    {
        std::lock_guard lock(mu_);
        app = app_.lock();
    }
    if (!app) return false;
    return app->ask({.title = "Halvo Sign-In",
                     .message = "A page asks Halvo to sign in to " + server + ". Continue?",
                     .detail = "Continue only if you started this sign-in yourself. Halvo then opens your "
                               "browser at the server's sign-in page and keeps the connection it gets.",
                     .acceptLabel = "C_ontinue"});
}

std::shared_ptr<OidcServer> SignInService::ensureStarted() {
    std::lock_guard lock(mu_);
    if (!started_ && !closed_) {
        // Set before the attempt: a failed start is not retried, and later calls return the same
        // empty pointer.
        started_ = true;
        OidcServerOptions options;
        options.port = port_;
        options.saveConnection = save_;
        options.confirmSignIn = [consent = consent_](const std::string& server) { return consent->ask(server); };
        server_ = startOidcServer(std::move(options));
    }
    return server_;
}

void SignInService::close() {
    std::shared_ptr<OidcServer> server;
    {
        std::lock_guard lock(mu_);
        closed_ = true;
        // Copied out so that the server closes after the lock is released.
        server = server_;
    }
    if (server) server->close();
}

}  // namespace halvo
