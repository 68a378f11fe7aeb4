#include "oidc_server.h"

#include <httplib.h>

#include <atomic>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "config_store.h"
#include "encoding.h"
#include "log.h"
#include "oidc_attempts.h"
#include "oidc_client.h"
#include "oidc_pages.h"
#include "system/browser.h"

namespace halvo {
namespace {

constexpr size_t verifierBytes = 64;
constexpr size_t stateBytes = 32;
constexpr size_t ticketBytes = 16;
constexpr auto shutdownGrace = std::chrono::seconds(5);

// A start request waits for minutes, so a fixed pool of workers could be used
// up by waiting starts and leave callbacks unserved: every connection gets a
// thread of its own instead.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    struct Running {
        std::mutex mu;
        std::condition_variable idle;
        size_t count = 0;
    };

    explicit ThreadPerConnection(std::shared_ptr<Running> running) : running_(std::move(running)) {}

    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(running_->mu);
            ++running_->count;
        }
        // The thread keeps only the shared counter, so it may outlive this queue.
        std::thread([running = running_, fn = std::move(fn)] {
            fn();
            std::lock_guard lock(running->mu);
            --running->count;
            running->idle.notify_all();
        }).detach();
    }

    // Bounded, so a request stuck on an unresponsive server cannot hold up the process's exit.
    void shutdown() override {
        std::unique_lock lock(running_->mu);
        running_->idle.wait_for(lock, shutdownGrace, [&] { return running_->count == 0; });
    }

private:
    std::shared_ptr<Running> running_;
};

// httplib listens with a backlog of 5; a burst of sign-ins (or a page and a
// browser at once) would have connections dropped and retried a second later.
class LoopbackServer : public httplib::Server {
public:
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

std::string withoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

void plainError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(message + "\n", "text/plain; charset=utf-8");
}

class Service : public OidcServer {
public:
    explicit Service(OidcServerOptions options)
        : options_(std::move(options)),
          attempts_(options_.loginWait, options_.attemptLifetime),
          running_(std::make_shared<ThreadPerConnection::Running>()) {
        if (!options_.openBrowser)
            options_.openBrowser = [](const std::string& url) { (void)sys::openBrowser(url); };
        if (!options_.saveConnection)
            options_.saveConnection = [](const std::string& apiUrl, const std::string& token) {
                (void)saveConfig(apiUrl, token);
            };
    }

    ~Service() override { close(); }

    bool listen() {
        server_ = std::make_unique<LoopbackServer>();
        server_->new_task_queue = [running = running_] { return new ThreadPerConnection(running); };
        server_->set_keep_alive_timeout(2);
        // httplib's default adds SO_REUSEPORT, which would let a second shell
        // share the port and receive callbacks meant for this one.
        server_->set_socket_options([](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { route(req, res); };
        server_->Get(".*", handler);
        server_->Post(".*", handler);
        server_->Put(".*", handler);
        server_->Patch(".*", handler);
        server_->Delete(".*", handler);
        server_->Options(".*", handler);
        httplib::Server::HandlerWithResponse onError = [](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            if (res.status == 404) plainError(res, 404, "404 page not found");
            return httplib::Server::HandlerResponse::Handled;
        };
        server_->set_error_handler(std::move(onError));

        errno = 0;
        if (options_.port == 0) {
            port_ = server_->bind_to_any_port(options_.host);
            if (port_ <= 0) port_ = 0;
        } else if (server_->bind_to_port(options_.host, options_.port)) {
            port_ = options_.port;
        }
        address_ = options_.host + ":" + std::to_string(port_ ? port_ : options_.port);
        if (!port_) {
            std::string why = errno ? std::strerror(errno) : "cannot listen";
            logLine("OIDC server: listen tcp " + address_ + ": " + why);
            return false;
        }
        server_->widenBacklog();
        redirectUri_ = "http://" + address_ + "/oidc/callback";
        logLine("OIDC server listening on " + address_);
        listener_ = std::thread([this] {
            server_->listen_after_bind();
            listenerDone_ = true;
        });
        // stop() is a no-op until the listener runs, so a close right after start would hang.
        while (!server_->is_running() && !listenerDone_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    void close() override {
        if (closed_.exchange(true)) return;
        attempts_.close();
        if (!server_) return;
        server_->stop();
        if (listener_.joinable()) listener_.join();
        std::lock_guard lock(running_->mu);
        if (running_->count > 0) {
            // Requests still stuck on an unresponsive server use the server
            // object; it stays alive for them until the process ends.
            (void)server_.release();
        }
    }

    int port() const override { return port_; }

private:
    void route(const httplib::Request& req, httplib::Response& res) {
        const std::string& path = req.path;
        bool sharedWithPage = path == "/oidc/start" || path == "/oidc/callback" || path == "/oidc/open" ||
                              path == "/oidc/result";
        if (sharedWithPage) {
            res.set_header("Access-Control-Allow-Origin", options_.pageOrigin);
            res.set_header("Access-Control-Allow-Methods", "GET, OPTIONS");
            res.set_header("Access-Control-Allow-Headers", "Content-Type");
            if (req.method == "OPTIONS") {
                res.status = 200;
                return;
            }
        }
        if (path == "/oidc/start") return start(req, res);
        if (path == "/oidc/callback") return callback(req, res);
        if (path == "/oidc/config") return config(req, res);
        if (path == "/oidc/open") return open(req, res);
        if (path == "/oidc/result") return result(req, res);
        plainError(res, 404, "404 page not found");
    }

    // Registers an attempt and sends the browser to the provider.
    Result<std::shared_ptr<oidcSession>> begin(const std::string& apiUrl) {
        auto provider = fetchOIDCConfig(apiUrl);
        if (!provider) return std::unexpected(provider.error());
        auto verifier = randomString(verifierBytes);
        if (!verifier) return std::unexpected(verifier.error());
        auto state = randomString(stateBytes);
        if (!state) return std::unexpected(state.error());

        auto session = std::make_shared<oidcSession>();
        session->apiUrl = apiUrl;
        session->verifier = *verifier;
        session->state = *state;
        if (auto added = attempts_.add(session); !added) return std::unexpected(added.error());

        const std::string& endpoint = provider->authorizationEndpoint;
        // An endpoint may carry a query of its own, which must be kept.
        char joiner = endpoint.find('?') == std::string::npos ? '?' : '&';
        std::string url = endpoint + joiner +
                          formEncode({{"client_id", provider->clientId},
                                      {"code_challenge", pkceChallenge(*verifier)},
                                      {"code_challenge_method", "S256"},
                                      {"redirect_uri", redirectUri_},
                                      {"response_type", "code"},
                                      {"scope", "openid profile email"},
                                      {"state", *state}});
        options_.openBrowser(url);
        return session;
    }

    void start(const httplib::Request& req, httplib::Response& res) {
        std::string apiUrl = withoutTrailingSlashes(req.get_param_value("apiUrl"));
        std::string ret = returnAddressFor(req.get_param_value("ret"), options_.pageOrigin);
        if (apiUrl.empty()) return plainError(res, 400, "apiUrl required");
        auto session = begin(apiUrl);
        if (!session) return plainError(res, 503, session.error().message);

        auto token = attempts_.waitForOutcome(*session);
        if (token && !token->empty()) {
            options_.saveConnection(apiUrl, *token);
            ret = withToken(ret, *token);
        }
        res.status = 200;
        res.set_content(redirectPage(ret), "text/html; charset=utf-8");
    }

    void callback(const httplib::Request& req, httplib::Response& res) {
        constexpr const char* html = "text/html; charset=utf-8";
        std::string code = req.get_param_value("code");
        std::string state = req.get_param_value("state");
        auto session = attempts_.findByState(state);
        if (!session) {
            res.status = 400;
            res.set_content("Invalid state.\n", html);
            return;
        }
        auto token = exchangeCode(session->apiUrl, code, session->verifier, redirectUri_);
        attempts_.remove(session);
        if (!token) {
            res.status = 500;
            // The failure quotes the server's reply, which must not become markup on this page.
            std::string failure = "Token exchange failed: " + token.error().message;
            res.set_content(htmlEscape(failure) + "\n", html);
            attempts_.offer(session, "", failure);
            return;
        }
        res.status = 200;
        res.set_content(successPage(), html);
        attempts_.offer(session, *token);
    }

    void config(const httplib::Request& req, httplib::Response& res) {
        std::string apiUrl = withoutTrailingSlashes(req.get_param_value("apiUrl"));
        if (apiUrl.empty()) return plainError(res, 400, "apiUrl required");
        auto provider = fetchOIDCConfig(apiUrl);
        if (!provider) return plainError(res, 503, provider.error().message);
        nlohmann::ordered_json body = {{"issuer", provider->issuer},
                                       {"client_id", provider->clientId},
                                       {"authorization_endpoint", provider->authorizationEndpoint}};
        res.status = 200;
        res.set_content(body.dump() + "\n", "application/json");
    }

    // Tickets hand a token to a script, so only the shell's page may ask for
    // them; links and forms on other sites send their own origin or none.
    bool fromPage(const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Origin") == options_.pageOrigin) return true;
        plainError(res, 403, "origin not allowed");
        return false;
    }

    void open(const httplib::Request& req, httplib::Response& res) {
        if (!fromPage(req, res)) return;
        std::string apiUrl = withoutTrailingSlashes(req.get_param_value("apiUrl"));
        if (apiUrl.empty()) return plainError(res, 400, "apiUrl required");
        auto session = begin(apiUrl);
        if (!session) return plainError(res, 503, session.error().message);
        auto ticket = attempts_.addTicket(*session);
        if (!ticket) return plainError(res, 500, ticket.error().message);
        res.status = 200;
        res.set_content(nlohmann::json{{"id", *ticket}}.dump(), "application/json");
    }

    void result(const httplib::Request& req, httplib::Response& res) {
        if (!fromPage(req, res)) return;
        auto found = attempts_.poll(req.get_param_value("id"));
        nlohmann::json body = {{"pending", found.pending}};
        if (!found.token.empty()) {
            options_.saveConnection(found.apiUrl, found.token);
            body["token"] = found.token;
        }
        if (!found.error.empty()) body["error"] = found.error;
        res.status = 200;
        res.set_content(body.dump(), "application/json");
    }

    OidcServerOptions options_;
    OidcAttempts attempts_;
    std::shared_ptr<ThreadPerConnection::Running> running_;
    std::unique_ptr<LoopbackServer> server_;
    std::thread listener_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> listenerDone_{false};
    int port_ = 0;
    std::string address_;
    std::string redirectUri_;
};

}  // namespace

std::unique_ptr<OidcServer> startOIDCServer() { return startOIDCServer(OidcServerOptions{}); }

std::unique_ptr<OidcServer> startOIDCServer(OidcServerOptions options) {
    auto service = std::make_unique<Service>(std::move(options));
    if (!service->listen()) return nullptr;
    return service;
}

}  // namespace halvo
