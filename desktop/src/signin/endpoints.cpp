#include "endpoints.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>

#include "../config_store.h"
#include "../system/browser.h"
#include "halvo/crypto.h"
#include "halvo/encoding.h"
#include "halvo/json_text.h"
#include "pages.h"
#include "provider.h"

namespace halvo {
namespace {

constexpr size_t kVerifierBytes = 64;
constexpr size_t kStateBytes = 32;
constexpr const char* kHtml = "text/html; charset=utf-8";

std::string lowerCase(std::string text) {
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string withoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

void plainError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(message + "\n", "text/plain; charset=utf-8");
}

// The server a request names: trailing slashes dropped, answered 400 when missing
// or not an address the service may use.
std::optional<std::string> serverOf(const httplib::Request& req, httplib::Response& res) {
    std::string apiUrl = withoutTrailingSlashes(req.get_param_value("apiUrl"));
    if (apiUrl.empty()) {
        plainError(res, 400, "apiUrl required");
        return std::nullopt;
    }
    if (auto usable = checkServerAddress(apiUrl); !usable) {
        plainError(res, 400, usable.error().message);
        return std::nullopt;
    }
    return apiUrl;
}

}  // namespace

SignInEndpoints::SignInEndpoints(OidcServerOptions options)
    : options_(std::move(options)),
      attempts_(options_.loginWait, options_.attemptLifetime),
      consent_(options_.refusalPause) {
    if (!options_.openBrowser) options_.openBrowser = [](const std::string& url) { (void)sys::openBrowser(url); };
    if (!options_.saveConnection)
        options_.saveConnection = [](const std::string& apiUrl, const std::string& token) {
            (void)saveConfig(apiUrl, token);
        };
}

void SignInEndpoints::setPort(int port) {
    redirectUri_ = "http://127.0.0.1:" + std::to_string(port) + "/oidc/callback";
    hosts_ = {"127.0.0.1:" + std::to_string(port), "localhost:" + std::to_string(port)};
}

// A page on a name that resolves to this machine (DNS rebinding) sends its own
// name as Host and could read the replies, so only the loopback names count; and
// no endpoint takes a body worth reading.
bool SignInEndpoints::admit(const httplib::Request& req, httplib::Response& res) const {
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
        if (bytes > kMaxSignInBodyBytes) {
            plainError(res, 413, "request body too large");
            return false;
        }
    }
    return true;
}

void SignInEndpoints::close() {
    stop_.request_stop();
    attempts_.close();
}

void SignInEndpoints::route(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    bool sharedWithPage = path == "/oidc/start" || path == "/oidc/callback" || path == "/oidc/open" ||
                          path == "/oidc/result" || path == "/oidc/config";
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
Result<std::shared_ptr<SignInAttempt>> SignInEndpoints::begin(const std::string& apiUrl) {
    auto provider = fetchOidcConfig(apiUrl, stop_.get_token());
    if (!provider) return propagate(provider);
    auto verifier = randomToken(kVerifierBytes);
    if (!verifier) return propagate(verifier);
    auto state = randomToken(kStateBytes);
    if (!state) return propagate(state);

    auto attempt = std::make_shared<SignInAttempt>();
    attempt->apiUrl = apiUrl;
    attempt->verifier = *verifier;
    attempt->state = *state;
    if (auto added = attempts_.add(attempt); !added) return propagate(added);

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
    return attempt;
}

// A start with the shell page's ticket goes ahead; any other (a link or an image
// on some web page) first asks the user, and a refusal changes nothing.
void SignInEndpoints::start(const httplib::Request& req, httplib::Response& res) {
    std::string ret = returnAddressFor(req.get_param_value("ret"), options_.pageOrigin);
    auto apiUrl = serverOf(req, res);
    if (!apiUrl) return;
    if (!startTickets_.redeem(req.get_param_value("ticket"))) {
        std::string server = serverForConsent(*apiUrl).value();
        auto answer = consent_.ask([&] { return options_.confirmSignIn && options_.confirmSignIn(server); });
        switch (answer) {
            case ConsentGate::Answer::Given:
                break;
            case ConsentGate::Answer::Busy:
                res.status = 429;
                res.set_content(notStartedPage("Another sign-in is waiting for an answer in Halvo."), kHtml);
                return;
            case ConsentGate::Answer::Paused:
                res.status = 429;
                res.set_header("Retry-After", std::to_string(consent_.pauseLeft().count()));
                res.set_content(notStartedPage("A sign-in was declined in Halvo a moment ago. Nothing was changed; "
                                               "try again in a minute."),
                                kHtml);
                return;
            case ConsentGate::Answer::Refused:
                res.status = 403;
                res.set_content(notStartedPage("The sign-in was declined in Halvo. Nothing was changed."), kHtml);
                return;
        }
    }
    auto attempt = begin(*apiUrl);
    if (!attempt) return plainError(res, 503, attempt.error().message);

    auto token = attempts_.waitForOutcome(*attempt);
    if (token && !token->empty()) {
        options_.saveConnection(*apiUrl, *token);
        ret = withToken(ret, *token);
    }
    res.status = 200;
    res.set_content(redirectPage(ret), kHtml);
}

void SignInEndpoints::callback(const httplib::Request& req, httplib::Response& res) {
    std::string code = req.get_param_value("code");
    std::string state = req.get_param_value("state");
    auto attempt = attempts_.findByState(state);
    if (!attempt) {
        res.status = 400;
        res.set_content("Invalid state.\n", kHtml);
        return;
    }
    auto token = exchangeCode(attempt->apiUrl, code, attempt->verifier, redirectUri_, stop_.get_token());
    attempts_.remove(attempt);
    if (!token) {
        res.status = 500;
        // The failure quotes the server's reply, which must not become markup on this page.
        std::string failure = "Token exchange failed: " + token.error().message;
        res.set_content(htmlEscape(failure) + "\n", kHtml);
        attempts_.offer(attempt, "", failure);
        return;
    }
    res.status = 200;
    res.set_content(successPage(), kHtml);
    attempts_.offer(attempt, *token);
}

// Tickets hand a token to a script, so only the shell's page may ask for
// them; links and forms on other sites send their own origin or none.
bool SignInEndpoints::fromPage(const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Origin") == options_.pageOrigin) return true;
    plainError(res, 403, "origin not allowed");
    return false;
}

// A relay to the server's sign-on configuration, for the shell's page only: any
// other caller could have the shell send requests to servers of its choosing.
void SignInEndpoints::config(const httplib::Request& req, httplib::Response& res) {
    if (!fromPage(req, res)) return;
    auto apiUrl = serverOf(req, res);
    if (!apiUrl) return;
    if (!startTickets_.redeem(req.get_param_value("ticket")))
        return plainError(res, 403, "sign-in ticket missing or expired");
    auto provider = fetchOidcConfig(*apiUrl, stop_.get_token());
    if (!provider) return plainError(res, 503, provider.error().message);
    nlohmann::ordered_json body = {{"issuer", provider->issuer},
                                   {"client_id", provider->clientId},
                                   {"authorization_endpoint", provider->authorizationEndpoint}};
    res.status = 200;
    res.set_content(jsonText(body) + "\n", "application/json");
}

// The Origin keeps web sites out; the ticket makes sure it is this shell's page,
// not the page of another shell whose service could not take the port.
void SignInEndpoints::open(const httplib::Request& req, httplib::Response& res) {
    if (!fromPage(req, res)) return;
    auto apiUrl = serverOf(req, res);
    if (!apiUrl) return;
    if (!startTickets_.redeem(req.get_param_value("ticket")))
        return plainError(res, 403, "sign-in ticket missing or expired");
    auto attempt = begin(*apiUrl);
    if (!attempt) return plainError(res, 503, attempt.error().message);
    auto ticket = attempts_.addTicket(*attempt);
    if (!ticket) return plainError(res, 500, ticket.error().message);
    res.status = 200;
    res.set_content(jsonText(nlohmann::json{{"id", *ticket}}), "application/json");
}

void SignInEndpoints::result(const httplib::Request& req, httplib::Response& res) {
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

}  // namespace halvo
