#include "oidc_server.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <thread>

#include "config_store.h"
#include "halvo/connection_threads.h"
#include "halvo/crypto.h"
#include "halvo/encoding.h"
#include "httplib_workarounds.h"
#include "log.h"
#include "oidc_attempts.h"
#include "oidc_client.h"
#include "oidc_pages.h"
#include "system/browser.h"

namespace halvo {
namespace {

constexpr size_t kVerifierBytes = 64;
constexpr size_t kStateBytes = 32;
// A start request waits for minutes, so a fixed pool of workers could be used up
// by waiting starts and leave callbacks unserved: every connection gets a thread.
// Quitting waits this long at most for connections still being served.
constexpr ConnectionLimits kConnections{.maxThreads = 1024, .shutdownGrace = std::chrono::milliseconds(300)};
constexpr time_t kKeepAliveSeconds = 2;
constexpr const char* kHtml = "text/html; charset=utf-8";

std::string withoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

void plainError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(message + "\n", "text/plain; charset=utf-8");
}

// What the request handlers use. The server's handlers hold it, so it lives as
// long as the server object, which may outlive the service (see releaseIfBusy).
class Handlers {
public:
    explicit Handlers(OidcServerOptions options)
        : options_(std::move(options)), attempts_(options_.loginWait, options_.attemptLifetime) {
        if (!options_.openBrowser) options_.openBrowser = [](const std::string& url) { (void)sys::openBrowser(url); };
        if (!options_.saveConnection)
            options_.saveConnection = [](const std::string& apiUrl, const std::string& token) {
                (void)saveConfig(apiUrl, token);
            };
    }

    void setRedirectUri(std::string uri) { redirectUri_ = std::move(uri); }

    // Wakes every waiting start and cancels the requests made to servers.
    void close() {
        stop_.request_stop();
        attempts_.close();
    }

    void route(const httplib::Request& req, httplib::Response& res) {
        const std::string& path = req.path;
        bool sharedWithPage =
            path == "/oidc/start" || path == "/oidc/callback" || path == "/oidc/open" || path == "/oidc/result";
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

private:
    // Registers an attempt and sends the browser to the provider.
    Result<std::shared_ptr<OidcSession>> begin(const std::string& apiUrl) {
        auto provider = fetchOidcConfig(apiUrl, stop_.get_token());
        if (!provider) return propagate(provider);
        auto verifier = randomToken(kVerifierBytes);
        if (!verifier) return propagate(verifier);
        auto state = randomToken(kStateBytes);
        if (!state) return propagate(state);

        auto session = std::make_shared<OidcSession>();
        session->apiUrl = apiUrl;
        session->verifier = *verifier;
        session->state = *state;
        if (auto added = attempts_.add(session); !added) return propagate(added);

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
        res.set_content(redirectPage(ret), kHtml);
    }

    void callback(const httplib::Request& req, httplib::Response& res) {
        std::string code = req.get_param_value("code");
        std::string state = req.get_param_value("state");
        auto session = attempts_.findByState(state);
        if (!session) {
            res.status = 400;
            res.set_content("Invalid state.\n", kHtml);
            return;
        }
        auto token = exchangeCode(session->apiUrl, code, session->verifier, redirectUri_, stop_.get_token());
        attempts_.remove(session);
        if (!token) {
            res.status = 500;
            // The failure quotes the server's reply, which must not become markup on this page.
            std::string failure = "Token exchange failed: " + token.error().message;
            res.set_content(htmlEscape(failure) + "\n", kHtml);
            attempts_.offer(session, "", failure);
            return;
        }
        res.status = 200;
        res.set_content(successPage(), kHtml);
        attempts_.offer(session, *token);
    }

    void config(const httplib::Request& req, httplib::Response& res) {
        std::string apiUrl = withoutTrailingSlashes(req.get_param_value("apiUrl"));
        if (apiUrl.empty()) return plainError(res, 400, "apiUrl required");
        auto provider = fetchOidcConfig(apiUrl, stop_.get_token());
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
    std::stop_source stop_;
    std::string redirectUri_;
};

class Service : public OidcServer {
public:
    explicit Service(OidcServerOptions options)
        : host_(options.host),
          requestedPort_(options.port),
          handlers_(std::make_shared<Handlers>(std::move(options))),
          threads_(ConnectionThreads::create(kConnections)) {}

    ~Service() override { close(); }

    bool listen() {
        server_ = std::make_unique<httplib_workaround::Server>();
        server_->new_task_queue = [threads = threads_] { return threads->newTaskQueue(); };
        server_->set_keep_alive_timeout(kKeepAliveSeconds);
        // httplib's default adds SO_REUSEPORT, which would let a second shell
        // share the port and receive callbacks meant for this one.
        server_->set_socket_options([](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        auto handler = [handlers = handlers_](const httplib::Request& req, httplib::Response& res) {
            handlers->route(req, res);
        };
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
        if (requestedPort_ == 0) {
            port_ = std::max(server_->bind_to_any_port(host_), 0);
        } else if (server_->bind_to_port(host_, requestedPort_)) {
            port_ = requestedPort_;
        }
        std::string address = host_ + ":" + std::to_string(port_ ? port_ : requestedPort_);
        if (!port_) {
            std::string why = errno ? std::strerror(errno) : "cannot listen";
            logLine("OIDC server: listen tcp " + address + ": " + why);
            return false;
        }
        server_->widenBacklog();
        handlers_->setRedirectUri("http://" + address + "/oidc/callback");
        logLine("OIDC server listening on " + address);
        listener_ = server_->listenInBackground();
        return true;
    }

    void close() override {
        if (closed_.exchange(true)) return;
        handlers_->close();
        if (!server_) return;
        server_->stop();
        if (listener_.joinable()) listener_.join();
        httplib_workaround::releaseIfBusy(server_, *threads_);
    }

    int port() const override { return port_; }

private:
    std::string host_;
    int requestedPort_;
    std::shared_ptr<Handlers> handlers_;
    std::shared_ptr<ConnectionThreads> threads_;
    std::unique_ptr<httplib_workaround::Server> server_;
    std::thread listener_;
    std::atomic<bool> closed_{false};
    int port_ = 0;
};

}  // namespace

std::unique_ptr<OidcServer> startOidcServer() { return startOidcServer(OidcServerOptions{}); }

std::unique_ptr<OidcServer> startOidcServer(OidcServerOptions options) {
    auto service = std::make_unique<Service>(std::move(options));
    if (!service->listen()) return nullptr;
    return service;
}

}  // namespace halvo
