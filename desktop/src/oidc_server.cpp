#include "oidc_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <thread>
#include <vector>

#include "config_store.h"
#include "halvo/connection_threads.h"
#include "halvo/crypto.h"
#include "halvo/encoding.h"
#include "halvo/json_text.h"
#include "http.h"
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
// by waiting starts and leave callbacks unserved: every connection gets a thread,
// up to a cap far above what the page and a browser need; past it a connection is
// refused at once rather than left waiting. Quitting waits this long at most for
// connections still being served.
constexpr ConnectionLimits kConnections{
    .maxThreads = 64, .shutdownGrace = std::chrono::milliseconds(300), .overflow = Overflow::Refuse};
// No endpoint takes a body; a small form is tolerated, anything larger is refused unread.
constexpr size_t kMaxBodyBytes = 4096;
constexpr httplib_workaround::ConnectionBounds kBounds{.readTime = std::chrono::seconds(10),
                                                       .readBytes = 16 * 1024 + kMaxBodyBytes,
                                                       .writeTime = std::chrono::seconds(10)};
constexpr const char* kHtml = "text/html; charset=utf-8";

std::string lowerCase(std::string text) {
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The server address a start may name: the user is shown it, so no control characters.
bool isServerAddress(const std::string& apiUrl) {
    for (unsigned char c : apiUrl)
        if (c <= 0x20 || c == 0x7f) return false;
    return splitUrl(apiUrl).has_value();
}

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

    // The port the service listens on: it names the callback and the hosts it answers.
    void setPort(int port) {
        redirectUri_ = "http://127.0.0.1:" + std::to_string(port) + "/oidc/callback";
        hosts_ = {"127.0.0.1:" + std::to_string(port), "localhost:" + std::to_string(port)};
    }

    Result<std::string> issueStartTicket() { return attempts_.addStartTicket(); }

    // Before the body is read. A page on a name that resolves to this machine (DNS
    // rebinding) sends its own name as Host and could read the replies, so only
    // the loopback names count; and no endpoint takes a body worth reading.
    bool admit(const httplib::Request& req, httplib::Response& res) const {
        std::string host = lowerCase(req.get_header_value("Host"));
        if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) {
            plainError(res, 421, "this service answers only " + hosts_[0] + " and " + hosts_[1]);
            return false;
        }
        if (req.has_header("Transfer-Encoding")) {
            plainError(res, 411, "a request body needs a Content-Length");
            return false;
        }
        std::string encoding = lowerCase(req.get_header_value("Content-Encoding"));
        if (!encoding.empty() && encoding != "identity") {
            plainError(res, 415, "compressed request bodies are not accepted");
            return false;
        }
        if (req.has_header("Content-Length")) {
            const std::string length = req.get_header_value("Content-Length");
            unsigned long long bytes = 0;
            auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
            if (error != std::errc() || end != length.data() + length.size()) {
                plainError(res, 400, "bad Content-Length");
                return false;
            }
            if (bytes > kMaxBodyBytes) {
                plainError(res, 413, "request body too large");
                return false;
            }
        }
        return true;
    }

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

    enum class Consent { Given, Refused, Busy };

    // One question at a time: a page that fires starts cannot stack up dialogs.
    Consent askUser(const std::string& apiUrl) {
        if (asking_.exchange(true)) return Consent::Busy;
        bool yes = options_.confirmSignIn && options_.confirmSignIn(apiUrl);
        asking_ = false;
        return yes ? Consent::Given : Consent::Refused;
    }

    // A start with the shell page's ticket goes ahead; any other (a link or an image
    // on some web page) first asks the user, and a refusal changes nothing.
    void start(const httplib::Request& req, httplib::Response& res) {
        std::string apiUrl = withoutTrailingSlashes(req.get_param_value("apiUrl"));
        std::string ret = returnAddressFor(req.get_param_value("ret"), options_.pageOrigin);
        if (apiUrl.empty()) return plainError(res, 400, "apiUrl required");
        if (!isServerAddress(apiUrl)) return plainError(res, 400, "apiUrl must be an http or https address");
        if (!attempts_.redeemStartTicket(req.get_param_value("ticket"))) {
            switch (askUser(apiUrl)) {
                case Consent::Given:
                    break;
                case Consent::Busy:
                    res.status = 429;
                    res.set_content(notStartedPage("Another sign-in is waiting for an answer in Halvo."), kHtml);
                    return;
                case Consent::Refused:
                    res.status = 403;
                    res.set_content(notStartedPage("The sign-in was declined in Halvo. Nothing was changed."), kHtml);
                    return;
            }
        }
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
        res.set_content(jsonText(body) + "\n", "application/json");
    }

    // Tickets hand a token to a script, so only the shell's page may ask for
    // them; links and forms on other sites send their own origin or none.
    bool fromPage(const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Origin") == options_.pageOrigin) return true;
        plainError(res, 403, "origin not allowed");
        return false;
    }

    // The Origin keeps web sites out; the ticket makes sure it is this shell's page,
    // not the page of another shell whose service could not take the port.
    void open(const httplib::Request& req, httplib::Response& res) {
        if (!fromPage(req, res)) return;
        std::string apiUrl = withoutTrailingSlashes(req.get_param_value("apiUrl"));
        if (apiUrl.empty()) return plainError(res, 400, "apiUrl required");
        if (!attempts_.redeemStartTicket(req.get_param_value("ticket")))
            return plainError(res, 403, "sign-in ticket missing or expired");
        auto session = begin(apiUrl);
        if (!session) return plainError(res, 503, session.error().message);
        auto ticket = attempts_.addTicket(*session);
        if (!ticket) return plainError(res, 500, ticket.error().message);
        res.status = 200;
        res.set_content(jsonText(nlohmann::json{{"id", *ticket}}), "application/json");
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
        res.set_content(jsonText(body), "application/json");
    }

    OidcServerOptions options_;
    OidcAttempts attempts_;
    std::stop_source stop_;
    std::string redirectUri_;
    std::vector<std::string> hosts_;
    std::atomic<bool> asking_{false};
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
        server_ = std::make_unique<httplib_workaround::Server>(kBounds);
        server_->new_task_queue = [threads = threads_] { return threads->newTaskQueue(); };
        server_->set_payload_max_length(kMaxBodyBytes);
        // httplib's default adds SO_REUSEPORT, which would let a second shell
        // share the port and receive callbacks meant for this one.
        server_->set_socket_options([](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        auto handler = [handlers = handlers_](const httplib::Request& req, httplib::Response& res) {
            handlers->route(req, res);
        };
        server_->set_pre_routing_handler([handlers = handlers_](const httplib::Request& req, httplib::Response& res) {
            return handlers->admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                             : httplib::Server::HandlerResponse::Handled;
        });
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
        // The library's own handler would put the exception's text in a reply header.
        server_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.headers.clear();
            plainError(res, 500, "internal error");
        });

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
        handlers_->setPort(port_);
        logLine("OIDC server listening on " + address);
        listener_ = server_->listenInBackground();
        return true;
    }

    void close() override {
        if (closed_.exchange(true)) return;
        handlers_->close();
        if (!server_) return;
        server_->stopServing();
        if (listener_.joinable()) listener_.join();
        httplib_workaround::releaseIfBusy(server_, *threads_);
    }

    int port() const override { return port_; }
    Result<std::string> issueStartTicket() override { return handlers_->issueStartTicket(); }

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
