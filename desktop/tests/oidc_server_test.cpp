#include "oidc_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>

#include "halvo/encoding.h"
#include "halvo/crypto.h"
#include "fixtures/signon_halvo_stub.h"
#include "http.h"
#include "system/browser.h"

namespace halvo {
namespace {

using namespace std::chrono_literals;

struct Reply {
    int status = 0;
    std::string body;
    httplib::Headers headers;
    std::string header(const char* name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
    bool hasCorsHeaders() const { return headers.count("Access-Control-Allow-Origin") > 0; }
};

Reply request(const std::string& url, const std::string& method = "GET", httplib::Headers headers = {}) {
    auto parts = splitUrl(url).value();
    httplib::Client client(parts.origin);
    client.set_read_timeout(60, 0);
    client.set_follow_location(true);
    httplib::Result res = method == "OPTIONS" ? client.Options(parts.pathAndQuery, headers)
                          : method == "POST"  ? client.Post(parts.pathAndQuery, headers, "", "text/plain")
                                              : client.Get(parts.pathAndQuery, headers);
    if (!res) return {};
    return {res->status, res->body, res->headers};
}

const httplib::Headers fromPage = {{"Origin", "halvo://app"}};

std::string refreshTarget(const std::string& page) {
    std::smatch m;
    if (!std::regex_search(page, m, std::regex(R"re(content="0;url=([^"]*)")re"))) return "<no refresh>";
    return m[1];
}

class OidcService : public ::testing::Test {
protected:
    void TearDown() override {
        joinBrowsers();
        if (service_) service_->close();
    }

    // The browsers record their replies under mu_, so they are joined outside it.
    void joinBrowsers() {
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mu_);
            running.swap(browsers_);
        }
        for (auto& t : running) t.join();
    }

    // follow: the fake browser goes through the sign-in page on to the callback.
    void start(bool follow = true, std::function<void(OidcServerOptions&)> tweak = {}) {
        OidcServerOptions options;
        options.port = 0;
        options.openBrowser = [this, follow](const std::string& url) {
            std::lock_guard lock(mu_);
            opened_.push_back(url);
            opened.notify_all();
            if (follow) browsers_.emplace_back([this, url] { visit(url); });
        };
        options.saveConnection = [this](const std::string& apiUrl, const std::string& token) {
            std::lock_guard lock(mu_);
            saved_.emplace_back(apiUrl, token);
        };
        if (tweak) tweak(options);
        service_ = startOidcServer(options);
        ASSERT_TRUE(service_);
    }

    void visit(const std::string& url) {
        Reply reply = request(url);
        std::lock_guard lock(mu_);
        callbacks_.push_back(reply);
    }

    std::string url(const std::string& pathAndQuery) const {
        return "http://127.0.0.1:" + std::to_string(service_->port()) + pathAndQuery;
    }
    std::string startUrl(const std::string& apiUrl, const std::string& ret = "") const {
        return url("/oidc/start?apiUrl=" + queryEscape(apiUrl) + (ret.empty() ? "" : "&ret=" + queryEscape(ret)));
    }

    std::vector<std::string> waitForOpened(size_t count) {
        std::unique_lock lock(mu_);
        opened.wait_for(lock, 30s, [&] { return opened_.size() >= count; });
        return opened_;
    }
    std::vector<std::pair<std::string, std::string>> saved() {
        std::lock_guard lock(mu_);
        return saved_;
    }
    std::vector<Reply> callbacks() {
        joinBrowsers();
        std::lock_guard lock(mu_);
        return callbacks_;
    }

    testing::HalvoStub stub_;
    std::unique_ptr<OidcServer> service_;
    std::mutex mu_;
    std::condition_variable opened;
    std::vector<std::string> opened_;
    std::vector<std::thread> browsers_;
    std::vector<Reply> callbacks_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(OidcService, SignInExchangesAtTheServerStoresAndRedirectsWithTheToken) {
    start();
    Reply page = request(startUrl(stub_.base() + "//", "/x?y=1"));

    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<title>Halvo</title>"), std::string::npos);
    EXPECT_NE(page.body.find("Connected"), std::string::npos);
    EXPECT_NE(page.body.find("Redirecting back to Halvo…"), std::string::npos);
    // Plus signs and slashes of the token are escaped; "&" is written as HTML.
    EXPECT_EQ(refreshTarget(page.body), "/x?y=1&amp;token=plain%2Btoken%2Fwith%3D%3D");
    EXPECT_EQ(saved(), (std::vector<std::pair<std::string, std::string>>{{stub_.base(), "plain+token/with=="}}));

    auto opened = waitForOpened(1);
    ASSERT_EQ(opened.size(), 1u);
    std::string redirectUri = url("/oidc/callback");
    std::regex sorted(stub_.base() + R"(/authorize\?client_id=halvo-desktop&code_challenge=[-_A-Za-z0-9]{43})"
                                     R"(&code_challenge_method=S256&redirect_uri=)" +
                      std::regex_replace(queryEscape(redirectUri), std::regex(R"([.+])"), R"(\$&)") +
                      R"(&response_type=code&scope=openid\+profile\+email&state=[-_A-Za-z0-9]{43})");
    EXPECT_TRUE(std::regex_match(opened[0], sorted)) << opened[0];

    auto exchanges = stub_.tokenRequests();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_TRUE(std::regex_match(exchanges[0], std::regex(R"(\{"code":"[^"]+","code_verifier":"[-_A-Za-z0-9]{86}",)"
                                                          R"("grant_type":"authorization_code","redirect_uri":"[^"]+"\})")))
        << exchanges[0];

    auto cb = callbacks();
    ASSERT_EQ(cb.size(), 1u);
    EXPECT_EQ(cb[0].status, 200);
    EXPECT_NE(cb[0].body.find("You can close this window and return to Halvo."), std::string::npos);
}

TEST_F(OidcService, ReturnAddressIsKeptOnlyOnThisOriginOrThePageOrigin) {
    start();
    const std::string token = "&amp;token=plain%2Btoken%2Fwith%3D%3D";
    const std::string fallback = "/?desktop=1" + token;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", fallback},
        {"/?desktop=1", fallback},
        {"/chat", "/chat?token=plain%2Btoken%2Fwith%3D%3D"},
        {"halvo://app/?desktop=1#/ops", "halvo://app/?desktop=1" + token + "#/ops"},
        {"https://evil.example/?a=1", fallback},
        {"//evil.example/", fallback},
        {"/\\evil.example/", fallback},
        {"/\t/evil.example/", fallback},
        {"halvo://app.evil.example/", fallback},
        {"javascript:alert(1)", fallback},
    };
    for (const auto& [ret, expected] : cases) {
        SCOPED_TRACE(ret);
        Reply page = request(startUrl(stub_.base(), ret));
        ASSERT_EQ(page.status, 200);
        EXPECT_EQ(refreshTarget(page.body), expected);
    }
}

TEST_F(OidcService, AuthorizationEndpointWithAQueryKeepsIt) {
    stub_.authorizationQuery = "?tenant=lab";
    start();
    ASSERT_EQ(request(startUrl(stub_.base())).status, 200);
    auto opened = waitForOpened(1);
    EXPECT_TRUE(opened[0].starts_with(stub_.base() + "/authorize?tenant=lab&client_id=")) << opened[0];
    EXPECT_EQ(saved().size(), 1u);
}

TEST_F(OidcService, ParallelAttemptsEachReachTheirOwnStart) {
    // Both attempts are registered before either callback comes back.
    std::mutex gate;
    std::condition_variable both;
    int arrived = 0;
    stub_.beforeRedirect = [&] {
        std::unique_lock lock(gate);
        ++arrived;
        both.notify_all();
        both.wait_for(lock, 20s, [&] { return arrived >= 2; });
    };
    start();
    auto a = std::async(std::launch::async, [&] { return request(startUrl(stub_.base() + "/a", "/a")); });
    auto b = std::async(std::launch::async, [&] { return request(startUrl(stub_.base() + "/b", "/b")); });
    EXPECT_EQ(refreshTarget(a.get().body), "/a?token=token-a");
    EXPECT_EQ(refreshTarget(b.get().body), "/b?token=token-b");

    auto attempts = stub_.authorizeRequests();
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_NE(attempts[0].find("state")->second, attempts[1].find("state")->second);
}

TEST_F(OidcService, CallbackWithAHandledOrUnknownStateIsRefused) {
    start();
    ASSERT_EQ(request(startUrl(stub_.base())).status, 200);
    auto state = stub_.authorizeRequests().at(0).find("state")->second;

    for (const std::string& s : {state, std::string("never-issued"), std::string()}) {
        SCOPED_TRACE(s);
        Reply again = request(url("/oidc/callback?code=whatever&state=" + s));
        EXPECT_EQ(again.status, 400);
        EXPECT_EQ(again.body, "Invalid state.\n");
        EXPECT_EQ(again.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_TRUE(again.hasCorsHeaders());
    }
    EXPECT_EQ(stub_.tokenRequests().size(), 1u);
}

TEST_F(OidcService, RefusedExchangeAnswersTheStartWithoutTokenAndQuotesTheServerSafely) {
    stub_.refusal = "<script>alert(1)</script>";
    start();
    Reply page = request(startUrl(stub_.base(), "/back"));
    EXPECT_EQ(refreshTarget(page.body), "/back");
    EXPECT_TRUE(saved().empty());

    auto cb = callbacks();
    ASSERT_EQ(cb.size(), 1u);
    EXPECT_EQ(cb[0].status, 500);
    EXPECT_EQ(cb[0].body, "Token exchange failed: token endpoint: 400 — &lt;script&gt;alert(1)&lt;/script&gt;\n");
}

TEST_F(OidcService, TimedOutStartLeavesALateCallbackThatStillExchangesButStoresNothing) {
    start(false, [](OidcServerOptions& o) { o.loginWait = 300ms; });
    Reply page = request(startUrl(stub_.base(), "/back"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(refreshTarget(page.body), "/back");

    visit(waitForOpened(1).at(0));
    auto cb = callbacks();
    ASSERT_EQ(cb.size(), 1u);
    EXPECT_EQ(cb[0].status, 200);
    EXPECT_EQ(stub_.tokenRequests().size(), 1u);
    EXPECT_TRUE(saved().empty());
}

TEST_F(OidcService, TwoCallbacksWithOneStateBothFinishWhenNobodyWaits) {
    stub_.reusableCodes = true;
    std::mutex gate;
    std::condition_variable both;
    int arrived = 0;
    stub_.beforeTokenReply = [&] {
        std::unique_lock lock(gate);
        ++arrived;
        both.notify_all();
        both.wait_for(lock, 20s, [&] { return arrived >= 2; });
    };
    start(false, [](OidcServerOptions& o) { o.loginWait = 100ms; });
    request(startUrl(stub_.base()));
    // The start has given up, so nothing takes the first value off the queue.
    auto address = waitForOpened(1).at(0);
    auto first = std::async(std::launch::async, [&] { return request(address); });
    auto second = std::async(std::launch::async, [&] { return request(address); });
    ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(second.get().status, 200);
}

TEST_F(OidcService, AttemptsWhoseCallbackNeverComesExpire) {
    start(false, [](OidcServerOptions& o) {
        o.loginWait = 100ms;
        o.attemptLifetime = 100ms;
    });
    request(startUrl(stub_.base()));
    auto address = waitForOpened(1).at(0);
    std::this_thread::sleep_for(300ms);
    Reply late = request(address);
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(late.body, "Invalid state.\n");
    EXPECT_TRUE(stub_.tokenRequests().empty());
}

TEST_F(OidcService, RepliesAndCrossOriginHeadersPerPath) {
    start();
    struct Case {
        std::string method, path;
        int status;
        std::string body;
        bool cors;
    };
    const std::vector<Case> cases = {
        {"GET", "/oidc/start", 400, "apiUrl required\n", true},
        {"POST", "/oidc/start?apiUrl=/", 400, "apiUrl required\n", true},
        {"OPTIONS", "/oidc/start?apiUrl=" + queryEscape(stub_.base()), 200, "", true},
        {"OPTIONS", "/oidc/callback?state=x", 200, "", true},
        {"GET", "/oidc/callback?state=x", 400, "Invalid state.\n", true},
        {"OPTIONS", "/oidc/open?apiUrl=x", 200, "", true},
        {"OPTIONS", "/oidc/result?id=x", 200, "", true},
        {"GET", "/oidc/config", 400, "apiUrl required\n", false},
        {"OPTIONS", "/oidc/config", 400, "apiUrl required\n", false},
        {"GET", "/oidc/config?apiUrl=&apiUrl=" + queryEscape(stub_.base()), 400, "apiUrl required\n", false},
        {"GET", "/oidc/config?apiUrl=" + queryEscape(stub_.base() + "/"),
         200,
         R"({"issuer":")" + stub_.base() + R"(","client_id":"halvo-desktop","authorization_endpoint":")" + stub_.base() +
             "/authorize\"}\n",
         false},
        {"GET", "/oidc/start/", 404, "404 page not found\n", false},
        {"POST", "/", 404, "404 page not found\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        Reply r = request(url(c.path), c.method);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.hasCorsHeaders(), c.cors);
        if (c.cors) {
            EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "halvo://app");
            EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, OPTIONS");
            EXPECT_EQ(r.header("Access-Control-Allow-Headers"), "Content-Type");
        }
        if (c.status >= 400) {
            EXPECT_EQ(r.header("Content-Type").find("text/"), 0u);
        }
    }
    EXPECT_EQ(stub_.configFetches, 1) << "OPTIONS must go no further";
    EXPECT_TRUE(opened_.empty());
}

TEST_F(OidcService, ServerWithoutSignOnGives503) {
    stub_.configStatus = 500;
    start();
    for (const char* path : {"/oidc/start", "/oidc/config"}) {
        Reply r = request(url(std::string(path) + "?apiUrl=" + queryEscape(stub_.base())));
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.body, "server returned 500\n");
    }
    Reply open = request(url("/oidc/open?apiUrl=" + queryEscape(stub_.base())), "GET", fromPage);
    EXPECT_EQ(open.status, 503);
    EXPECT_TRUE(open.hasCorsHeaders());
}

TEST_F(OidcService, TwentyWaitingStartsLeaveCallbacksAndConfigServed) {
    stub_.uniqueTokens = true;
    start(false);
    std::vector<std::future<Reply>> starts;
    for (int i = 0; i < 20; ++i)
        starts.push_back(std::async(std::launch::async, [this, i] {
            return request(startUrl(stub_.base(), "/n" + std::to_string(i)));
        }));
    auto addresses = waitForOpened(20);
    ASSERT_EQ(addresses.size(), 20u);

    EXPECT_EQ(request(url("/oidc/config?apiUrl=" + queryEscape(stub_.base()))).status, 200);
    EXPECT_EQ(request(url("/oidc/callback?state=unknown")).status, 400);
    for (const auto& address : addresses) EXPECT_EQ(request(address).status, 200);

    std::set<std::string> tokens;
    for (auto& s : starts) {
        std::string target = refreshTarget(s.get().body);
        auto at = target.find("token=tok-");
        ASSERT_NE(at, std::string::npos) << target;
        tokens.insert(target.substr(at));
    }
    EXPECT_EQ(tokens.size(), 20u);
    EXPECT_EQ(saved().size(), 20u);
}

TEST_F(OidcService, TicketReportsPendingThenHandsOutTheTokenOnceAndStoresIt) {
    start(false);
    Reply open = request(url("/oidc/open?apiUrl=" + queryEscape(stub_.base() + "/a/")), "GET", fromPage);
    ASSERT_EQ(open.status, 200);
    EXPECT_TRUE(open.hasCorsHeaders());
    std::string id = nlohmann::json::parse(open.body).value("id", "");
    ASSERT_EQ(id.size(), 22u);
    EXPECT_NE(id, stub_.authorizeRequests().empty() ? "" : stub_.authorizeRequests()[0].find("state")->second);

    auto poll = [&] { return nlohmann::json::parse(request(url("/oidc/result?id=" + id), "GET", fromPage).body); };
    EXPECT_EQ(poll(), nlohmann::json({{"pending", true}}));
    visit(waitForOpened(1).at(0));
    EXPECT_EQ(poll(), nlohmann::json({{"pending", false}, {"token", "token-a"}}));
    EXPECT_EQ(poll(), nlohmann::json({{"pending", false}}));
    EXPECT_EQ(saved(), (std::vector<std::pair<std::string, std::string>>{{stub_.base() + "/a", "token-a"}}));
}

TEST_F(OidcService, TicketEndsWithoutTokenOnRefusalTimeoutOrUnknownId) {
    auto openTicket = [&] {
        Reply open = request(url("/oidc/open?apiUrl=" + queryEscape(stub_.base())), "GET", fromPage);
        return nlohmann::json::parse(open.body).value("id", "");
    };
    auto poll = [&](const std::string& id) {
        return nlohmann::json::parse(request(url("/oidc/result?id=" + id), "GET", fromPage).body);
    };
    const nlohmann::json over = {{"pending", false}};
    start(false, [](OidcServerOptions& o) { o.loginWait = 500ms; });

    EXPECT_EQ(poll("no-such-ticket"), over);

    stub_.refusal = "invalid_grant";
    std::string refused = openTicket();
    visit(waitForOpened(1).at(0));
    EXPECT_EQ(poll(refused), nlohmann::json({{"pending", false},
                                             {"error", "Token exchange failed: token endpoint: 400 — invalid_grant"}}));
    EXPECT_EQ(poll(refused), over);

    stub_.refusal.clear();
    std::string late = openTicket();
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(poll(late), over);
    visit(waitForOpened(2).at(1));
    EXPECT_EQ(callbacks().back().status, 200);
    EXPECT_EQ(poll(late), over);
    EXPECT_TRUE(saved().empty());
}

TEST_F(OidcService, TicketsAreOnlyForThePageOrigin) {
    start(false);
    const std::string openPath = "/oidc/open?apiUrl=" + queryEscape(stub_.base());
    for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Origin", "https://evil.example"}}}) {
        Reply open = request(url(openPath), "GET", headers);
        EXPECT_EQ(open.status, 403);
        EXPECT_EQ(open.body, "origin not allowed\n");
        EXPECT_EQ(request(url("/oidc/result?id=x"), "GET", headers).status, 403);
    }
    EXPECT_EQ(stub_.configFetches, 0);
    EXPECT_EQ(request(url("/oidc/open"), "GET", fromPage).body, "apiUrl required\n");
}

TEST_F(OidcService, ClosingAnswersWaitingStartsAtOnce) {
    start(false);
    auto waiting = std::async(std::launch::async, [&] { return request(startUrl(stub_.base(), "/back")); });
    waitForOpened(1);
    service_->close();
    ASSERT_EQ(waiting.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(refreshTarget(waiting.get().body), "/back");
}

TEST_F(OidcService, SecondServiceOnATakenPortIsNotStarted) {
    start();
    OidcServerOptions options;
    options.port = service_->port();
    EXPECT_EQ(startOidcServer(options), nullptr);
}

// The real opener path: HALVO_BROWSER names a command that follows the chain like a browser.
TEST(OidcBrowser, ReplacementOpenerGetsTheAddressAsItsOnlyArgument) {
    char pattern[] = "/tmp/halvo-browser.XXXXXX";
    std::filesystem::path dir = ::mkdtemp(pattern);
    std::ofstream(dir / "browser") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >\"$(dirname \"$0\")/args\"\n"
                                      "exec curl -sS -L -o /dev/null \"$1\"\n";
    std::filesystem::permissions(dir / "browser", std::filesystem::perms::owner_all);
    ::setenv("HALVO_BROWSER", (dir / "browser").c_str(), 1);

    EXPECT_FALSE(sys::openBrowser("file:///etc/passwd"));
    testing::HalvoStub stub;
    std::vector<std::string> saved;
    OidcServerOptions options;
    options.port = 0;
    options.saveConnection = [&](const std::string&, const std::string& token) { saved.push_back(token); };
    auto service = startOidcServer(options);
    ASSERT_TRUE(service);
    Reply page = request("http://127.0.0.1:" + std::to_string(service->port()) +
                         "/oidc/start?apiUrl=" + queryEscape(stub.base()));
    service->close();
    ::unsetenv("HALVO_BROWSER");

    EXPECT_EQ(refreshTarget(page.body), "/?desktop=1&amp;token=plain%2Btoken%2Fwith%3D%3D");
    EXPECT_EQ(saved, std::vector<std::string>{"plain+token/with=="});
    std::ifstream args(dir / "args");
    std::string count, address;
    std::getline(args, count);
    std::getline(args, address);
    EXPECT_EQ(count, "1");
    EXPECT_TRUE(address.starts_with(stub.base() + "/authorize?client_id=")) << address;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace halvo
