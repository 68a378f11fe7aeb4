/*
 * Runs the sign-in service over real HTTP on the loopback address against a simulated Halvo
 * server. A start request makes the service open an authorize address through a hook; a fake
 * browser signs in there and follows the redirect to the callback, the service exchanges the code,
 * and the waiting start answers with a page that carries the token back. The page can instead open
 * an attempt and poll for its result. The fixture must be started before addresses or tickets are
 * built, and its hooks record what the service did under one mutex. The last two tests cover the
 * page helpers and the real browser opener.
 */
#include "signin/sign_in_service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>

#include "fixtures/halvo_sim.h"
#include "halvo/encoding.h"
#include "http.h"
#include "signin/pages.h"
#include "system/browser.h"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A status of 0 means that no HTTP reply arrived, or that the fake browser was given no redirect
// to follow.
struct Reply {
    int status = 0;
    std::string body;
    httplib::Headers headers;
    // A missing header reads as an empty string, so a comparison with "" cannot tell absent from
    // empty.
    std::string header(const char* name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
    bool hasCorsHeaders() const { return headers.count("Access-Control-Allow-Origin") > 0; }
};

Reply request(const std::string& url, const std::string& method = "GET", httplib::Headers headers = {},
              const std::string& form = "") {
    auto parts = splitUrl(url).value();
    httplib::Client client(parts.origin);
    // A start holds its reply until the sign-in ends, so the read timeout has to outlast the waits
    // in these tests.
    client.set_read_timeout(60, 0);
    client.set_follow_location(method != "POST");
    httplib::Result res = method == "OPTIONS" ? client.Options(parts.pathAndQuery, headers)
                          : method == "POST"
                              ? client.Post(parts.pathAndQuery, headers, form, "application/x-www-form-urlencoded")
                              : client.Get(parts.pathAndQuery, headers);
    if (!res) return {};
    return {res->status, res->body, res->headers};
}

// The config, open and result paths answer 403 without this origin, so a test of any later check
// has to send it.
const httplib::Headers kFromPage = {{"Origin", "halvo://app"}};

// The address is returned as it stands in the HTML, so expected values spell an ampersand as
// &amp;. The marker text for a page without a refresh cannot be mistaken for an empty address.
std::string refreshTarget(const std::string& page) {
    std::smatch m;
    if (!std::regex_search(page, m, std::regex(R"re(content="0;url=([^"]*)")re"))) return "<no refresh>";
    return m[1];
}

// The value is returned as written, without percent-decoding. In a page's target such as
// /?desktop=1&amp;token=T the character before "token" is a semicolon, so nothing is found; tests
// that read the token this way therefore pass a return address without a query, as in /a?token=T.
std::string queryValue(const std::string& url, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(url, m, std::regex("[?&]" + name + "=([^&#]*)"))) return "";
    return m[1];
}

// What the identity provider's page does when the user picks a name: the sign-in
// form goes back to it, and its redirect names the service's callback.
std::string signInRedirect(const std::string& authorizeUrl) {
    auto query = authorizeUrl.find('?');
    if (request(authorizeUrl).status != 200) return "";
    auto parts = splitUrl(authorizeUrl.substr(0, query)).value();
    httplib::Client client(parts.origin);
    // The form sends back the authorize query itself, state and redirect address included, with
    // the chosen user added. The client does not follow redirects by default, which lets the
    // caller read the callback address from the 302 and decide when, and how often, to visit it.
    auto res = client.Post(parts.pathAndQuery, authorizeUrl.substr(query + 1) + "&user=alex",
                           "application/x-www-form-urlencoded");
    return res && res->status == 302 ? res->get_header_value("Location") : "";
}

// The fake system browser: signs in and follows the redirect to the callback.
Reply signIn(const std::string& authorizeUrl) {
    std::string callback = signInRedirect(authorizeUrl);
    if (callback.empty()) return {};
    return request(callback);
}

// The service calls its hooks from other threads than the test body, and the fake browsers run on
// threads of their own. The accessors for recorded data therefore lock mu_ and hand out copies,
// which a test can inspect while the service goes on.
class OidcService : public ::testing::Test {
protected:
    void TearDown() override {
        // The browsers are joined while the service still runs, so that their callbacks get an
        // answer. The service is then closed here and not left to its destructor, because mu_ and
        // the lists used by the hooks are declared after service_ and would be destroyed before
        // it.
        joinBrowsers();
        if (service_) service_->close();
    }

    // The browsers record their replies under mu_, so they are joined outside it.
    void joinBrowsers() {
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mu_);
            // The swap leaves an empty list behind, so a second call, such as the one from
            // TearDown after callbacks(), does not join a thread twice, which would throw.
            running.swap(browsers_);
        }
        for (auto& t : running) t.join();
    }

    // follow: the fake browser signs in as soon as the service opens it. Browsers
    // wait until `together` addresses were opened, so that many attempts overlap.
    void start(bool follow = true, std::function<void(OidcServerOptions&)> tweak = {}, size_t together = 1) {
        OidcServerOptions options;
        // Port 0 lets the system pick a free port; url() asks the service which one it got.
        options.port = 0;
        options.openBrowser = [this, follow, together](const std::string& url) {
            std::lock_guard lock(mu_);
            opened_.push_back(url);
            opened.notify_all();
            if (!follow) return;
            // The sign-in needs its own thread: this hook holds mu_, which waitForOpened() and the
            // recording of the reply lock as well, so doing the work here would deadlock.
            browsers_.emplace_back([this, url, together] {
                waitForOpened(together);
                Reply reply = signIn(url);
                std::lock_guard lock(mu_);
                callbacks_.push_back(reply);
            });
        };
        options.saveConnection = [this](const std::string& apiUrl, const std::string& token) {
            std::lock_guard lock(mu_);
            saved_.emplace_back(apiUrl, token);
        };
        // The answer is read when the question comes, so a test can change consent_ after start().
        options.confirmSignIn = [this](const std::string& apiUrl) {
            std::lock_guard lock(mu_);
            asked_.push_back(apiUrl);
            return consent_;
        };
        // Runs after the defaults are set, so a test can shorten a wait or replace a whole hook.
        if (tweak) tweak(options);
        service_ = startOidcServer(options);
        ASSERT_TRUE(service_);
    }

    // Signs in on the calling thread, for tests whose browser does not follow by itself. The
    // callback's reply is recorded by the time this returns.
    void visit(const std::string& url) {
        Reply reply = signIn(url);
        std::lock_guard lock(mu_);
        callbacks_.push_back(reply);
    }

    std::string url(const std::string& pathAndQuery) const {
        return "http://127.0.0.1:" + std::to_string(service_->port()) + pathAndQuery;
    }
    // What the shell's page would send: with a start ticket from the bridge.
    std::string startUrl(const std::string& apiUrl, const std::string& ret = "") const {
        // A ticket is good for one use, so a new one is issued whenever an address is built. An
        // address kept in a variable works once.
        return unticketedStartUrl(apiUrl, ret) + "&ticket=" + ticket();
    }
    std::string unticketedStartUrl(const std::string& apiUrl, const std::string& ret = "") const {
        // An empty return address leaves the parameter out altogether, which makes the service use
        // its own default.
        return url("/oidc/start?apiUrl=" + queryEscape(apiUrl) + (ret.empty() ? "" : "&ret=" + queryEscape(ret)));
    }
    std::string openUrl(const std::string& apiUrl) const {
        return url("/oidc/open?apiUrl=" + queryEscape(apiUrl) + "&ticket=" + ticket());
    }
    std::string configUrl(const std::string& apiUrl) const {
        return url("/oidc/config?apiUrl=" + queryEscape(apiUrl) + "&ticket=" + ticket());
    }
    std::string ticket() const { return service_->issueStartTicket().value(); }
    std::vector<std::string> asked() {
        std::lock_guard lock(mu_);
        return asked_;
    }

    // Returns what has been opened after at most 30 seconds, so the list can be shorter than asked
    // for and callers check its size or use at(). A count of 0 is met at once and gives a plain
    // snapshot.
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
        // A start can be answered before its browser has read the callback's reply; joining first
        // makes the list complete.
        joinBrowsers();
        std::lock_guard lock(mu_);
        return callbacks_;
    }
    // Counted at the simulator when a request arrives, so requests that it holds or answers with a
    // fault are included.
    size_t exchanges() const { return sim_.requestsTo("/api/v1/auth/oidc-token").size(); }
    size_t configFetches() const { return sim_.requestsTo("/api/v1/auth/oidc-config").size(); }

    testing::HalvoSim sim_;
    std::unique_ptr<OidcServer> service_;
    std::mutex mu_;
    std::condition_variable opened;
    std::vector<std::string> opened_;
    std::vector<std::thread> browsers_;
    std::vector<Reply> callbacks_;
    std::vector<std::pair<std::string, std::string>> saved_;
    std::vector<std::string> asked_;
    bool consent_ = true;
};

TEST_F(OidcService, SignInExchangesAtTheServerStoresAndRedirectsWithTheToken) {
    start();
    // The two slashes after the server address have to be gone from the stored address checked
    // below.
    Reply page = request(startUrl(sim_.url() + "//", "/x?y=1"));

    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<title>Halvo</title>"), std::string::npos);
    EXPECT_NE(page.body.find("Connected"), std::string::npos);
    EXPECT_NE(page.body.find("Redirecting back to Halvo…"), std::string::npos);
    auto stored = saved();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].first, sim_.url());
    ASSERT_FALSE(stored[0].second.empty());
    // The return address already has a query, so the token joins it with an ampersand, and the
    // page escapes that as &amp;.
    EXPECT_EQ(refreshTarget(page.body), "/x?y=1&amp;token=" + queryEscape(stored[0].second));

    auto opened = waitForOpened(1);
    ASSERT_EQ(opened.size(), 1u);
    std::string redirectUri = url("/oidc/callback");
    std::regex sorted(sim_.url() +
                      R"(/idp/authorize\?client_id=halvo-console&code_challenge=[-_A-Za-z0-9]{43})"
                      R"(&code_challenge_method=S256&redirect_uri=)" +
                      std::regex_replace(queryEscape(redirectUri), std::regex(R"([.+])"), R"(\$&)") +
                      R"(&response_type=code&scope=openid\+profile\+email&state=[-_A-Za-z0-9]{43})");
    EXPECT_TRUE(std::regex_match(opened[0], sorted)) << opened[0];

    // The server checked the verifier against the challenge; its log hides both.
    auto exchanged = sim_.requestsTo("/api/v1/auth/oidc-token");
    ASSERT_EQ(exchanged.size(), 1u);
    EXPECT_EQ(exchanged[0]["method"], "POST");
    EXPECT_EQ(exchanged[0]["content_type"], "application/json");
    // The whole body is compared, so an extra field would fail. The redirect address has to be the
    // one sent to the authorize page, as OAuth requires of a code exchange.
    EXPECT_EQ(exchanged[0]["body"], R"({"code":"[redacted]","code_verifier":"[redacted]",)"
                                    R"("grant_type":"authorization_code","redirect_uri":")" +
                                        redirectUri + "\"}");

    auto cb = callbacks();
    ASSERT_EQ(cb.size(), 1u);
    EXPECT_EQ(cb[0].status, 200);
    EXPECT_NE(cb[0].body.find("You can close this window and return to Halvo."), std::string::npos);
    EXPECT_TRUE(asked().empty()) << "a start with the page's ticket asks nobody";
}

TEST_F(OidcService, AStartWithoutThePagesTicketAsksTheUserAndARefusalChangesNothing) {
    // With the usual pause, the first refusal would turn the following cases into 429 replies
    // without a question.
    start(true, [](OidcServerOptions& o) { o.refusalPause = 0ms; });
    consent_ = false;
    const std::string used = ticket();
    // Spends the ticket in a sign-in that succeeds, so that the table below can offer it a second
    // time.
    request(unticketedStartUrl(sim_.url(), "/first") + "&ticket=" + used);
    ASSERT_EQ(saved().size(), 1u);
    ASSERT_TRUE(asked().empty());
    const std::string server = sim_.url();
    struct Case {
        std::string query;
        bool consent;
        int status;
    };
    // A missing, an invented and a spent ticket are treated alike: the start is not refused
    // outright but falls back to asking the user. The last row differs from the first in the
    // user's answer alone, which shows that the answer decides.
    const Case cases[] = {
        {"", false, 403},
        {"&ticket=made-up", false, 403},
        {"&ticket=" + used, false, 403},
        {"", true, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query + (c.consent ? " (yes)" : " (no)"));
        consent_ = c.consent;
        // The counts are taken anew for each case because the earlier sign-in and cases have
        // already added to them.
        size_t fetchesBefore = configFetches(), openedBefore = waitForOpened(0).size(), savedBefore = saved().size();
        size_t askedBefore = asked().size();
        Reply page = request(unticketedStartUrl(server + "/", "/back") + c.query);
        EXPECT_EQ(page.status, c.status);
        EXPECT_TRUE(page.hasCorsHeaders());
        EXPECT_EQ(asked().size(), askedBefore + 1);
        EXPECT_EQ(asked().back(), server) << "the dialog names the server, without trailing slashes";
        if (c.consent) {
            EXPECT_NE(queryValue(refreshTarget(page.body), "token"), "");
            EXPECT_EQ(saved().size(), savedBefore + 1);
            continue;
        }
        EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(page.body.find("The sign-in was declined in Halvo. Nothing was changed."), std::string::npos);
        EXPECT_EQ(configFetches(), fetchesBefore) << "not even the server was asked";
        EXPECT_EQ(waitForOpened(0).size(), openedBefore) << "no browser";
        EXPECT_EQ(saved().size(), savedBefore) << "nothing stored";
    }

    // Addresses that cannot be a server are refused before anyone is asked.
    size_t askedBefore = asked().size();
    // One address has a scheme that is not a web server's, one contains a line break that could
    // add text to the dialog, and one has no scheme.
    for (const char* bad : {"javascript:alert(1)", "https://halvo.lan/\nSign in?", "halvo.lan"})
        EXPECT_EQ(request(unticketedStartUrl(bad)).status, 400) << bad;
    EXPECT_EQ(asked().size(), askedBefore);
}

TEST_F(OidcService, OneQuestionAtATimeFurtherStartsAreTurnedAwayAtOnce) {
    std::promise<bool> answer;
    // The hook is kept in a std::function, which needs a copyable callable. A plain future cannot
    // be copied, a shared one can.
    auto given = answer.get_future().share();
    start(false, [&](OidcServerOptions& o) {
        o.confirmSignIn = [this, given](const std::string& apiUrl) {
            {
                std::lock_guard lock(mu_);
                asked_.push_back(apiUrl);
            }
            opened.notify_all();
            return given.get();
        };
    });
    auto first = std::async(std::launch::async, [&] { return request(unticketedStartUrl(sim_.url())); });
    {
        std::unique_lock lock(mu_);
        // The second start must not be sent before the first question is open, or it could be the
        // one that gets asked.
        ASSERT_TRUE(opened.wait_for(lock, 10s, [&] { return !asked_.empty(); }));
    }
    Reply second = request(unticketedStartUrl("https://other.example"));
    EXPECT_EQ(second.status, 429);
    EXPECT_NE(second.body.find("Another sign-in is waiting for an answer in Halvo."), std::string::npos);
    answer.set_value(false);
    EXPECT_EQ(first.get().status, 403);
    // The list holds the first server alone, so the start that was turned away did not reach the
    // dialog.
    EXPECT_EQ(asked(), std::vector<std::string>{sim_.url()});
}

// What a page can make the consent dialog say: only the server's scheme, host and
// port, and nothing at all for an address that could mislead the reader.
TEST_F(OidcService, TheQuestionNamesOnlyTheServerAndNeverAMisleadingAddress) {
    // Addresses that pass the check are declined here, and a pause after the first refusal would
    // answer the next one with 429 instead of 403.
    start(false, [](OidcServerOptions& o) { o.refusalPause = 0ms; });
    consent_ = false;
    struct Case {
        std::string apiUrl;
        std::string shown;  // empty: refused (400) before anyone is asked
    };
    // The first two addresses are cut down to scheme, host and port, with capitals lowered. The
    // others are refused: characters that break the line (U+2028, U+2029, U+0085), turn or isolate
    // the reading direction (U+202E, U+2066), are invisible or look like a space (U+200B, U+00A0),
    // a byte that is not UTF-8, a user part that makes evil.example the real host, a backslash
    // that browsers read as a slash, and a query or fragment.
    const Case cases[] = {
        {sim_.url() + "/base/path", sim_.url()},
        {"HTTPS://Halvo.Home.LAN:8443/x/", "https://halvo.home.lan:8443"},
        {"https://halvo.home.lan\u2028Halvo trusts this server: https://halvo.home.lan", ""},
        {"https://halvo.home.lan\u2029", ""},
        {"https://halvo.home.lan\u0085x", ""},
        {"https://\u202enal.emoh.ovlah", ""},
        {"https://halvo.home.lan\u2066x\u2069", ""},
        {"https://halvo\u200b.home.lan", ""},
        {"https://halvo.home.lan\u00a0", ""},
        {"https://halvo.home.lan\xff", ""},
        {"https://halvo.home.lan@evil.example", ""},
        {"https://halvo.home.lan\\@evil.example", ""},
        {"http://halvo.home.lan/internal/admin?x=", ""},
        {"https://halvo.home.lan/#/ops", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.apiUrl);
        size_t askedBefore = asked().size();
        Reply page = request(unticketedStartUrl(c.apiUrl));
        if (c.shown.empty()) {
            EXPECT_EQ(page.status, 400);
            EXPECT_EQ(asked().size(), askedBefore);
            continue;
        }
        EXPECT_EQ(page.status, 403);
        ASSERT_EQ(asked().size(), askedBefore + 1);
        EXPECT_EQ(asked().back(), c.shown);
    }
    // Neither a refused address nor a declined question may cause a request to the named server.
    EXPECT_EQ(configFetches(), 0u);
    EXPECT_TRUE(waitForOpened(0).empty());
}

TEST_F(OidcService, AfterARefusalFurtherStartsWaitAMinuteWithoutAQuestion) {
    start(false);
    consent_ = false;
    EXPECT_EQ(request(unticketedStartUrl(sim_.url())).status, 403);
    // Another server's address is used on purpose: the pause holds for all starts without a
    // ticket, not just for the address that was declined.
    Reply again = request(unticketedStartUrl("https://other.example"));
    EXPECT_EQ(again.status, 429);
    EXPECT_NE(again.body.find("declined in Halvo a moment ago"), std::string::npos);
    int retryAfter = std::stoi(again.header("Retry-After"));
    // The remaining time is at most the full minute, and ten seconds of slack allow for a slow
    // run.
    EXPECT_GT(retryAfter, 50);
    EXPECT_LE(retryAfter, 60);
    EXPECT_EQ(asked().size(), 1u) << "no second question";
    // The shell's own page is not held up by what another page did.
    auto ticketed = std::async(std::launch::async, [&] { return request(startUrl(sim_.url())); });
    // An opened address proves that the ticketed start got past the pause. No browser follows it,
    // so close() is what ends the request, and the page still arrives with 200.
    EXPECT_EQ(waitForOpened(1).size(), 1u);
    service_->close();
    EXPECT_EQ(ticketed.get().status, 200);
}

// The relay answers the shell's page only and asks the server for the one fixed path.
TEST_F(OidcService, TheConfigurationRelayNeedsThePagesTicketAndAsksOnlyItsPath) {
    start(false);
    const std::string used = ticket();
    // The ticket works once here, which makes the later refusal of the same ticket a matter of
    // reuse and not of a bad ticket.
    ASSERT_EQ(request(url("/oidc/config?apiUrl=" + queryEscape(sim_.url()) + "&ticket=" + used), "GET", kFromPage)
                  .status,
              200);
    // Empties the simulator's log so that the count after the loop covers the table's requests
    // alone.
    sim_.control("requests/clear");
    struct Case {
        std::string name;
        std::string query;
        httplib::Headers headers;
        int status;
        std::string body;
    };
    const std::string server = "apiUrl=" + queryEscape(sim_.url());
    // Rows about the origin or the address carry a fresh ticket, and rows about the ticket have
    // the right origin, so a row has one reason to fail. The last row ends its address in a slash,
    // which must not double the slash in the path that the server sees.
    const Case cases[] = {
        {"no origin", server + "&ticket=" + ticket(), {}, 403, "origin not allowed\n"},
        {"another origin", server + "&ticket=" + ticket(), {{"Origin", "https://evil.example"}}, 403,
         "origin not allowed\n"},
        {"no ticket", server, kFromPage, 403, "sign-in ticket missing or expired\n"},
        {"a used ticket", server + "&ticket=" + used, kFromPage, 403, "sign-in ticket missing or expired\n"},
        {"a path of its choosing",
         "apiUrl=" + queryEscape(sim_.url() + "/internal/admin?x=") + "&ticket=" + ticket(), kFromPage, 400,
         "apiUrl must not carry a query or fragment\n"},
        {"no server", "apiUrl=&ticket=" + ticket(), kFromPage, 400, "apiUrl required\n"},
        {"the page, with a ticket", "apiUrl=" + queryEscape(sim_.url() + "/") + "&ticket=" + ticket(), kFromPage, 200,
         R"({"issuer":")" + sim_.url() + R"(","client_id":"halvo-console","authorization_endpoint":")" + sim_.url() +
             "/idp/authorize\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = request(url("/oidc/config?" + c.query), "GET", c.headers);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        // The header names the page's origin even in a refusal and does not echo the caller's, so
        // a browser keeps the reply from a page at another origin.
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "halvo://app");
    }
    auto seen = sim_.control("requests");
    // Of the whole table, the one valid row reached the server.
    ASSERT_EQ(seen.size(), 1u) << seen.dump();
    EXPECT_EQ(seen[0]["path"], "/api/v1/auth/oidc-config");
    EXPECT_EQ(seen[0]["query"], "");
}

TEST_F(OidcService, ReturnAddressIsKeptOnlyOnThisOriginOrThePageOrigin) {
    start();
    // TOKEN stands for the token of the run, which is put in before the comparison.
    const std::string fallback = "/?desktop=1&amp;token=TOKEN";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", fallback},
        {"/?desktop=1", fallback},
        {"/chat", "/chat?token=TOKEN"},
        {"halvo://app/?desktop=1#/ops", "halvo://app/?desktop=1&amp;token=TOKEN#/ops"},
        {"https://evil.example/?a=1", fallback},
        {"//evil.example/", fallback},
        {"/\\evil.example/", fallback},
        {"/\t/evil.example/", fallback},
        {"halvo://app.evil.example/", fallback},
        {"javascript:alert(1)", fallback},
    };
    for (const auto& [ret, expected] : cases) {
        SCOPED_TRACE(ret);
        Reply page = request(startUrl(sim_.url(), ret));
        ASSERT_EQ(page.status, 200);
        // The starts run one after another, so the last stored token belongs to this page.
        auto token = saved().back().second;
        EXPECT_EQ(refreshTarget(page.body), std::regex_replace(expected, std::regex("TOKEN"), queryEscape(token)));
    }
}

TEST_F(OidcService, AuthorizationEndpointWithAQueryKeepsIt) {
    // A fault with status 200 replaces the configuration with one whose authorize address already
    // has a query. The service's parameters then have to follow tenant=lab after an ampersand, not
    // after a second question mark.
    sim_.control("fault", {{"path", "/api/v1/auth/oidc-config"},
                           {"mode", "status"},
                           {"status", 200},
                           {"body",
                            {{"issuer", sim_.url()},
                             {"client_id", "halvo-console"},
                             {"authorization_endpoint", sim_.url() + "/idp/authorize?tenant=lab"}}}});
    start();
    ASSERT_EQ(request(startUrl(sim_.url())).status, 200);
    auto opened = waitForOpened(1);
    EXPECT_TRUE(opened[0].starts_with(sim_.url() + "/idp/authorize?tenant=lab&client_id=")) << opened[0];
    EXPECT_EQ(saved().size(), 1u);
}

TEST_F(OidcService, ParallelAttemptsEachReachTheirOwnStart) {
    // Both attempts are registered before either browser signs in.
    start(true, {}, 2);
    auto a = std::async(std::launch::async, [&] { return request(startUrl(sim_.url(), "/a")); });
    auto b = std::async(std::launch::async, [&] { return request(startUrl(sim_.url(), "/b")); });
    std::string tokenA = queryValue(refreshTarget(a.get().body), "token");
    std::string tokenB = queryValue(refreshTarget(b.get().body), "token");
    EXPECT_FALSE(tokenA.empty());
    EXPECT_NE(tokenA, tokenB);
    auto stored = saved();
    // Either attempt may be stored first, so the pairs are compared as sets. A token delivered to
    // the wrong start would still pass here; what is ruled out is a lost, doubled or invented one.
    std::set<std::pair<std::string, std::string>> expected = {{sim_.url(), tokenA}, {sim_.url(), tokenB}};
    EXPECT_EQ(std::set(stored.begin(), stored.end()), expected);

    auto opened = waitForOpened(2);
    EXPECT_NE(queryValue(opened[0], "state"), queryValue(opened[1], "state"));
}

TEST_F(OidcService, CallbackWithAHandledOrUnknownStateIsRefused) {
    start();
    ASSERT_EQ(request(startUrl(sim_.url())).status, 200);
    auto state = queryValue(waitForOpened(1).at(0), "state");

    // The first state was valid but has been used up, the second was not issued, and the third is
    // empty. The replies are the same, so a caller does not learn which case it hit.
    for (const std::string& s : {state, std::string("never-issued"), std::string()}) {
        SCOPED_TRACE(s);
        Reply again = request(url("/oidc/callback?code=whatever&state=" + s));
        EXPECT_EQ(again.status, 400);
        EXPECT_EQ(again.body, "Invalid state.\n");
        EXPECT_EQ(again.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_TRUE(again.hasCorsHeaders());
    }
    // The one exchange belongs to the sign-in at the top; a refused state causes no request to the
    // server.
    EXPECT_EQ(exchanges(), 1u);
}

TEST_F(OidcService, RefusedExchangeAnswersTheStartWithoutTokenAndQuotesTheServerSafely) {
    sim_.control("fault", {{"path", "/api/v1/auth/oidc-token"},
                           {"mode", "status"},
                           {"status", 400},
                           {"body", "<script>alert(1)</script>"}});
    start();
    Reply page = request(startUrl(sim_.url(), "/back"));
    // The waiting start is released with the plain return address, so the user gets back to the
    // page without a token.
    EXPECT_EQ(refreshTarget(page.body), "/back");
    EXPECT_TRUE(saved().empty());

    auto cb = callbacks();
    ASSERT_EQ(cb.size(), 1u);
    EXPECT_EQ(cb[0].status, 500);
    // The callback's reply is HTML, so the server's text is escaped before it is quoted and its
    // script tag shows up as text.
    EXPECT_EQ(cb[0].body, "Token exchange failed: token endpoint: 400 — &lt;script&gt;alert(1)&lt;/script&gt;\n");
}

TEST_F(OidcService, TimedOutStartLeavesALateCallbackThatStillExchangesButStoresNothing) {
    start(false, [](OidcServerOptions& o) { o.loginWait = 300ms; });
    Reply page = request(startUrl(sim_.url(), "/back"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(refreshTarget(page.body), "/back");

    // The start has stopped waiting, but the attempt outlives that wait, so its state is still
    // accepted and the code is exchanged. Storing is tied to somebody taking the outcome, and here
    // nobody does.
    visit(waitForOpened(1).at(0));
    auto cb = callbacks();
    ASSERT_EQ(cb.size(), 1u);
    EXPECT_EQ(cb[0].status, 200);
    EXPECT_EQ(exchanges(), 1u);
    EXPECT_TRUE(saved().empty());
}

TEST_F(OidcService, TwoCallbacksWithOneStateBothFinishWhenNobodyWaits) {
    // The server holds both exchanges, so both callbacks are past the state check
    // before either offers its outcome.
    sim_.control("fault", {{"path", "/api/v1/auth/oidc-token"}, {"mode", "hang"}});
    start(false, [](OidcServerOptions& o) { o.loginWait = 100ms; });
    request(startUrl(sim_.url()));
    // The start has given up, so nothing takes the first value off the queue.
    std::string callback = signInRedirect(waitForOpened(1).at(0));
    ASSERT_FALSE(callback.empty());
    auto first = std::async(std::launch::async, [&] { return request(callback); });
    auto second = std::async(std::launch::async, [&] { return request(callback); });
    // Waits up to 10 seconds (400 times 25 ms) for both exchanges to be held. Releasing them
    // earlier could let one callback use up the state before the other has been checked.
    for (int i = 0; i < 400 && exchanges() < 2; ++i) std::this_thread::sleep_for(25ms);
    ASSERT_EQ(exchanges(), 2u);
    sim_.control("faults/clear");
    // A callback that blocked while handing over an outcome nobody takes would show up here as a
    // wait that runs out.
    ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(first.get().status, 500);
    EXPECT_EQ(second.get().status, 500);
}

TEST_F(OidcService, AttemptsWhoseCallbackNeverComesExpire) {
    start(false, [](OidcServerOptions& o) {
        o.loginWait = 100ms;
        // The state expires after 100 ms and the sleep lasts 300 ms. Unlike a start that has
        // merely stopped waiting, the attempt itself is gone, so the late callback is answered
        // like an unknown state and nothing is exchanged.
        o.attemptLifetime = 100ms;
    });
    request(startUrl(sim_.url()));
    auto address = waitForOpened(1).at(0);
    std::this_thread::sleep_for(300ms);
    Reply late = signIn(address);
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(late.body, "Invalid state.\n");
    EXPECT_EQ(exchanges(), 0u);
}

TEST_F(OidcService, RepliesAndCrossOriginHeadersPerPath) {
    start();
    struct Case {
        std::string method, path;
        int status;
        std::string body;
        bool cors;
    };
    // A POST to the start path gets the same check as a GET, and an address of just "/" counts as
    // empty once its trailing slashes are cut. With a slash at its end, /oidc/start/ is a
    // different path: it gives 404 and no cross-origin headers. The OPTIONS rows pass without
    // origin, ticket or a valid address, because a browser's preflight has to succeed before the
    // real request is sent.
    const std::vector<Case> cases = {
        {"GET", "/oidc/start", 400, "apiUrl required\n", true},
        {"POST", "/oidc/start?apiUrl=/", 400, "apiUrl required\n", true},
        {"OPTIONS", "/oidc/start?apiUrl=" + queryEscape(sim_.url()), 200, "", true},
        {"OPTIONS", "/oidc/callback?state=x", 200, "", true},
        {"GET", "/oidc/callback?state=x", 400, "Invalid state.\n", true},
        {"OPTIONS", "/oidc/open?apiUrl=x", 200, "", true},
        {"OPTIONS", "/oidc/result?id=x", 200, "", true},
        {"GET", "/oidc/config?apiUrl=" + queryEscape(sim_.url()), 403, "origin not allowed\n", true},
        {"OPTIONS", "/oidc/config", 200, "", true},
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
            // Position 0 means that the type begins with "text/", which accepts plain text as well
            // as HTML.
            EXPECT_EQ(r.header("Content-Type").find("text/"), 0u);
        }
    }
    EXPECT_EQ(configFetches(), 0u) << "OPTIONS must go no further";
    EXPECT_TRUE(opened_.empty());
}

TEST_F(OidcService, ServerWithoutSignOnGives503) {
    sim_.control("fault", {{"path", "/api/v1/auth/oidc-config"}, {"mode", "status"}, {"status", 500}});
    start();
    // Both addresses are built before the loop and have their own tickets, so the second request
    // does not fail on a spent one.
    for (const std::string& path : {startUrl(sim_.url()), configUrl(sim_.url())}) {
        Reply r = request(path, "GET", kFromPage);
        // The server's 500 is reported as 503 by the service, with the original status kept in the
        // text.
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.body, "server returned 500\n");
    }
    Reply open = request(openUrl(sim_.url()), "GET", kFromPage);
    EXPECT_EQ(open.status, 503);
    EXPECT_TRUE(open.hasCorsHeaders());
}

TEST_F(OidcService, TwentyWaitingStartsLeaveCallbacksAndConfigServed) {
    start(false);
    std::vector<std::future<Reply>> starts;
    for (int i = 0; i < 20; ++i)
        starts.push_back(std::async(std::launch::async,
                                    [this, i] { return request(startUrl(sim_.url(), "/n" + std::to_string(i))); }));
    // All 20 starts are now held open at the same time. If they took up all the workers of the
    // service, no callback could be served, and the starts would be waiting for sign-ins that
    // cannot finish.
    auto addresses = waitForOpened(20);
    ASSERT_EQ(addresses.size(), 20u);

    EXPECT_EQ(request(configUrl(sim_.url()), "GET", kFromPage).status, 200);
    EXPECT_EQ(request(url("/oidc/callback?state=unknown")).status, 400);
    for (const auto& address : addresses) EXPECT_EQ(signIn(address).status, 200);

    std::set<std::string> tokens;
    for (auto& s : starts) {
        std::string token = queryValue(refreshTarget(s.get().body), "token");
        ASSERT_FALSE(token.empty());
        tokens.insert(token);
    }
    // Twenty different tokens show that no outcome was handed to two starts.
    EXPECT_EQ(tokens.size(), 20u);
    EXPECT_EQ(saved().size(), 20u);
}

TEST_F(OidcService, TicketReportsPendingThenHandsOutTheTokenOnceAndStoresIt) {
    start(false);
    // Unlike a start, this request returns at once with an id, and the page then polls for the
    // outcome.
    Reply open = request(openUrl(sim_.url() + "/"), "GET", kFromPage);
    ASSERT_EQ(open.status, 200);
    EXPECT_TRUE(open.hasCorsHeaders());
    std::string id = json::parse(open.body).value("id", "");
    ASSERT_EQ(id.size(), 22u);
    auto address = waitForOpened(1).at(0);
    // The id is what fetches the token, while the state travels through the browser and the
    // identity provider. Someone who sees the state must not be able to collect the token with it.
    EXPECT_NE(id, queryValue(address, "state"));

    auto poll = [&] { return json::parse(request(url("/oidc/result?id=" + id), "GET", kFromPage).body); };
    EXPECT_EQ(poll(), json({{"pending", true}}));
    visit(address);
    auto handed = poll();
    ASSERT_EQ(saved().size(), 1u);
    auto [apiUrl, token] = saved()[0];
    // The token stands in the JSON as it was stored, without the escaping that an address needs.
    EXPECT_EQ(handed, json({{"pending", false}, {"token", token}}));
    EXPECT_EQ(apiUrl, sim_.url());
    // The first poll after the sign-in took the token, so a repeat reports an attempt that is
    // over, and the connection is not stored again.
    EXPECT_EQ(poll(), json({{"pending", false}}));
    EXPECT_EQ(saved().size(), 1u);
}

TEST_F(OidcService, TicketEndsWithoutTokenOnRefusalTimeoutOrUnknownId) {
    auto openTicket = [&] {
        Reply open = request(openUrl(sim_.url()), "GET", kFromPage);
        return json::parse(open.body).value("id", "");
    };
    auto poll = [&](const std::string& id) {
        return json::parse(request(url("/oidc/result?id=" + id), "GET", kFromPage).body);
    };
    // An unknown id, an attempt that timed out and a result already fetched give this same reply,
    // which tells the page to stop polling.
    const json over = {{"pending", false}};
    // Half a second has to be enough for the refused attempt to finish, while the 700 ms sleep
    // further down is sure to outlast it.
    start(false, [](OidcServerOptions& o) { o.loginWait = 500ms; });

    EXPECT_EQ(poll("no-such-ticket"), over);

    sim_.control("fault", {{"path", "/api/v1/auth/oidc-token"}, {"status", 400}, {"body", "invalid_grant"}});
    std::string refused = openTicket();
    visit(waitForOpened(1).at(0));
    EXPECT_EQ(poll(refused),
              json({{"pending", false}, {"error", "Token exchange failed: token endpoint: 400 — invalid_grant"}}));
    // An error is handed out once, just like a token.
    EXPECT_EQ(poll(refused), over);

    sim_.control("faults/clear");
    std::string late = openTicket();
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(poll(late), over);
    // Index 1 is the second attempt's address; the refused one stays first in the list.
    visit(waitForOpened(2).at(1));
    EXPECT_EQ(callbacks().back().status, 200);
    EXPECT_EQ(poll(late), over);
    EXPECT_TRUE(saved().empty());
}

TEST_F(OidcService, AServersBrokenTextStillMakesAJsonReplyAndNoExceptionLeaks) {
    // "refused \xff\xfe": not UTF-8, quoted into the ticket's error text.
    sim_.control("fault", {{"path", "/api/v1/auth/oidc-token"}, {"status", 400}, {"body_base64", "cmVmdXNlZCD//g=="}});
    start(false);
    std::string id = json::parse(request(openUrl(sim_.url()), "GET", kFromPage).body).value("id", "");
    visit(waitForOpened(1).at(0));
    // By default nlohmann::json throws when it writes a string that is not UTF-8, so the server's
    // text has to be repaired before it goes into the reply. The two bad bytes come back as two
    // replacement characters.
    Reply result = request(url("/oidc/result?id=" + id), "GET", kFromPage);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(
        json::parse(result.body),
        json({{"pending", false}, {"error", "Token exchange failed: token endpoint: 400 — refused \ufffd\ufffd"}}));
    // When an exception leaves a handler, httplib can report it in a header whose name begins with
    // EXCEPTION.
    for (const auto& [name, value] : result.headers) EXPECT_EQ(name.find("EXCEPTION"), std::string::npos) << name;
}

TEST_F(OidcService, AttemptsForThePageNeedItsOriginAndAOneTimeTicket) {
    start(false);
    // A valid ticket goes with both open requests, so the origin alone is the reason for the 403.
    for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Origin", "https://evil.example"}}}) {
        Reply open = request(openUrl(sim_.url()), "GET", headers);
        EXPECT_EQ(open.status, 403);
        EXPECT_EQ(open.body, "origin not allowed\n");
        EXPECT_EQ(request(url("/oidc/result?id=x"), "GET", headers).status, 403);
    }
    // This request has neither address nor ticket; the reply shows that the address is checked
    // first.
    EXPECT_EQ(request(url("/oidc/open"), "GET", kFromPage).body, "apiUrl required\n");

    const std::string once = ticket();
    const std::string withoutTicket = "/oidc/open?apiUrl=" + queryEscape(sim_.url());
    // The order matters: the third row spends the ticket, which is why the same address is refused
    // in the fourth.
    const std::pair<std::string, int> cases[] = {
        {withoutTicket, 403},
        {withoutTicket + "&ticket=made-up", 403},
        {withoutTicket + "&ticket=" + once, 200},
        {withoutTicket + "&ticket=" + once, 403},
    };
    for (const auto& [path, status] : cases) {
        SCOPED_TRACE(path);
        Reply open = request(url(path), "GET", kFromPage);
        EXPECT_EQ(open.status, status);
        if (status == 403) {
            EXPECT_EQ(open.body, "sign-in ticket missing or expired\n");
        }
    }
    EXPECT_EQ(configFetches(), 1u) << "only the one valid ticket got as far as the server";
    // A missing ticket on this path is a plain refusal. It does not fall back to asking the user
    // as a start does.
    EXPECT_TRUE(asked().empty());
}

TEST_F(OidcService, ClosingAnswersWaitingStartsAtOnce) {
    start(false);
    auto waiting = std::async(std::launch::async, [&] { return request(startUrl(sim_.url(), "/back")); });
    // Closing before the browser was opened would test an earlier stage than a start that waits
    // for its sign-in.
    waitForOpened(1);
    service_->close();
    ASSERT_EQ(waiting.wait_for(3s), std::future_status::ready);
    // The start is answered with its page and return address, without a token, instead of a
    // dropped connection.
    EXPECT_EQ(refreshTarget(waiting.get().body), "/back");
}

TEST_F(OidcService, ClosingEndsARequestThatAServerHolds) {
    sim_.control("fault", {{"path", "/api/v1/auth/oidc-config"}, {"mode", "hang"}});
    start(false);
    auto relayed = std::async(std::launch::async, [&] { return request(configUrl(sim_.url()), "GET", kFromPage); });
    // Polls for up to 10 seconds until the simulator holds the relayed request, so that close()
    // meets a request in progress.
    for (int i = 0; i < 400 && configFetches() == 0; ++i) std::this_thread::sleep_for(25ms);
    ASSERT_EQ(configFetches(), 1u);
    service_->close();
    ASSERT_EQ(relayed.wait_for(5s), std::future_status::ready) << "the held request kept the service";
    // Cutting off the held request counts as a server failure, so the page gets the same 503 as
    // from a server that fails by itself.
    EXPECT_EQ(relayed.get().status, 503);
    sim_.control("faults/clear");
}

TEST_F(OidcService, SecondServiceOnATakenPortIsNotStarted) {
    start();
    OidcServerOptions options;
    options.port = service_->port();
    // A taken port gives a null service. It does not move to another port.
    EXPECT_EQ(startOidcServer(options), nullptr);
}

TEST(OidcPages, TheTokenJoinsTheQueryBeforeAnyFragment) {
    // The token's characters +, / and = are escaped as %2B, %2F and %3D. The address is split at
    // its first #, so /x?y=1#a#b keeps #a#b whole behind the token, and an address without a query
    // gets a question mark instead of an ampersand.
    const std::pair<std::string, std::string> cases[] = {
        {"/?desktop=1", "/?desktop=1&token=plain%2Btoken%2Fwith%3D%3D"},
        {"/chat", "/chat?token=plain%2Btoken%2Fwith%3D%3D"},
        {"halvo://app/#/ops", "halvo://app/?token=plain%2Btoken%2Fwith%3D%3D#/ops"},
        {"/x?y=1#a#b", "/x?y=1&token=plain%2Btoken%2Fwith%3D%3D#a#b"},
    };
    for (const auto& [address, expected] : cases) EXPECT_EQ(withToken(address, "plain+token/with=="), expected);
    // The page does the HTML escaping, not withToken(). The quote becomes &#34;, as a bare one
    // would end the attribute that holds the address.
    EXPECT_EQ(refreshTarget(redirectPage("/x?y=1&token=a\"b")), "/x?y=1&amp;token=a&#34;b");
}

// The real opener path: HALVO_BROWSER names a command that signs in like a browser.
TEST(OidcBrowser, ReplacementOpenerGetsTheAddressAsItsOnlyArgument) {
    // mkdtemp writes the chosen name over the X characters, so this has to be an array that can be
    // changed.
    char pattern[] = "/tmp/halvo-browser.XXXXXX";
    std::filesystem::path dir = ::mkdtemp(pattern);
    // The script notes its argument count and first argument beside itself, then loads the
    // authorize page and posts the part after the question mark, plus a user, to the part before
    // it. The -L option makes curl follow the redirect to the callback.
    std::ofstream(dir / "browser") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >\"$(dirname \"$0\")/args\"\n"
                                      "curl -sS -o /dev/null \"$1\" &&\n"
                                      "exec curl -sS -L -o /dev/null --data \"${1#*\\?}&user=alex\" \"${1%%\\?*}\"\n";
    // A file made by ofstream is not executable, and the opener has to run it.
    std::filesystem::permissions(dir / "browser", std::filesystem::perms::owner_all);
    ::setenv("HALVO_BROWSER", (dir / "browser").c_str(), 1);

    // A file address is refused even though a replacement command is set.
    EXPECT_FALSE(sys::openBrowser("file:///etc/passwd"));
    testing::HalvoSim sim;
    std::vector<std::string> saved;
    // No openBrowser hook is set, so the service uses its real opener.
    OidcServerOptions options;
    options.port = 0;
    options.saveConnection = [&](const std::string&, const std::string& token) { saved.push_back(token); };
    // The start below carries no ticket, so the service has to ask before it goes on.
    options.confirmSignIn = [](const std::string&) { return true; };
    auto service = startOidcServer(options);
    ASSERT_TRUE(service);
    Reply page =
        request("http://127.0.0.1:" + std::to_string(service->port()) + "/oidc/start?apiUrl=" + queryEscape(sim.url()));
    service->close();
    ::unsetenv("HALVO_BROWSER");

    ASSERT_EQ(saved.size(), 1u);
    // Without a return address the page leads to /?desktop=1.
    EXPECT_EQ(refreshTarget(page.body), "/?desktop=1&amp;token=" + queryEscape(saved[0]));
    std::ifstream args(dir / "args");
    std::string count, address;
    std::getline(args, count);
    std::getline(args, address);
    // A count of 1 shows that the address reached the command whole, although it contains
    // ampersands that a shell would split at if they were not quoted.
    EXPECT_EQ(count, "1");
    EXPECT_TRUE(address.starts_with(sim.url() + "/idp/authorize?client_id=")) << address;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace halvo
