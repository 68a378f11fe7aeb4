// Sign-on: the identity provider's page, the code exchange with PKCE, refresh, and the issued tokens as bearer tokens.
#include <gtest/gtest.h>

#include "harness.h"
#include "util.h"

using simtest::json;
using simtest::Sim;

namespace {

// Plays both the browser and the console in an authorization code sign-in with PKCE against an
// in-process simulator. A Pkce pair gives the challenge for authorizeQuery; signIn loads the page,
// posts the form and cuts the code out of the redirect; exchange trades the code and the verifier
// for tokens. The tests then use those tokens as a client would, or change one part of the flow
// and expect a refusal. A code can be exchanged once, even if that attempt fails, so tests that
// need another exchange must sign in again.
const std::string redirect = "http://127.0.0.1:18901/oidc/callback";

struct Pkce {
    std::string verifier = sim::randomToken(64);
    // Computed from the verifier, so it must stay declared after it: members are initialised in
    // the order of their declaration. The provider sees only this hash until the exchange reveals
    // the verifier.
    std::string challenge = sim::base64Url(sim::sha256(verifier));
};

// Serves both as the query of the page and as the start of the posted form, which use the same
// encoding. The redirect address is percent-encoded because of its colons and slashes; the
// challenge is base64url and needs no encoding.
std::string authorizeQuery(const Pkce& pkce, const std::string& redirectUri = redirect,
                           const std::string& method = "S256") {
    return "response_type=code&client_id=halvo-console&redirect_uri=" + sim::percentEncode(redirectUri) +
           "&code_challenge=" + pkce.challenge + "&code_challenge_method=" + method +
           "&state=st4te&scope=openid+profile+email";
}

class SignOn : public ::testing::Test {
protected:
    Sim sim;
    // Must stay declared after sim, whose port it reads. The client does not follow redirects
    // unless told to, which is why signIn can see the 302 and its Location.
    httplib::Client browser{"127.0.0.1", sim.port()};

    // Walks the provider's page as a browser would; the code from the redirect, or empty.
    std::string signIn(const Pkce& pkce, const std::string& user = "alex", const std::string& redirectUri = redirect) {
        auto page = browser.Get("/idp/authorize/?" + authorizeQuery(pkce, redirectUri));
        if (!page || page->status != 200) return {};
        // The form repeats the parameters of the page, since the provider has to check them again
        // when the user is chosen.
        auto reply = browser.Post("/idp/authorize", authorizeQuery(pkce, redirectUri) + "&user=" + user,
                                  "application/x-www-form-urlencoded");
        if (!reply || reply->status != 302) return {};
        auto location = reply->get_header_value("Location");
        // Searching backwards from position 0 can match only at the start, so this requires the
        // code to be the first parameter after the unchanged redirect address.
        EXPECT_EQ(location.rfind(redirectUri + "?code=", 0), 0u) << location;
        EXPECT_NE(location.find("&state=st4te"), std::string::npos);
        // Skips the five characters of "code=" and reads up to the next ampersand:
        // "?code=abc&state=st4te" gives "abc".
        auto start = location.find("code=") + 5;
        return location.substr(start, location.find('&', start) - start);
    }

    httplib::Result exchange(const std::string& code, const std::string& verifier,
                             const std::string& redirectUri = redirect) {
        // Sent without the bearer token, because someone who is signing in does not have one yet.
        // The result is returned unchecked so that callers can expect a refusal.
        return sim.post("/api/v1/auth/oidc-token",
                        json{{"grant_type", "authorization_code"},
                             {"code", code},
                             {"code_verifier", verifier},
                             {"redirect_uri", redirectUri}}
                            .dump(),
                        false);
    }
};

TEST_F(SignOn, ConfigNamesTheProviderOnThisServer) {
    auto config = json::parse(sim.get("/api/v1/auth/oidc-config", false)->body);
    EXPECT_EQ(config["client_id"], "halvo-console");
    // The endpoint has to carry the port this server was given, which differs between runs.
    EXPECT_EQ(config["authorization_endpoint"], sim.url() + "/idp/authorize");
    EXPECT_TRUE(config.contains("issuer"));
}

TEST_F(SignOn, CodeExchangeGivesTokensThatWorkAsBearerTokens) {
    Pkce pkce;
    auto code = signIn(pkce);
    ASSERT_FALSE(code.empty());
    auto reply = exchange(code, pkce.verifier);
    ASSERT_EQ(reply->status, 200) << reply->body;
    auto tokens = json::parse(reply->body);
    auto access = tokens["access_token"].get<std::string>();
    // If the server merely handed back its configured token, the requests below would succeed
    // without showing that issued tokens are accepted.
    EXPECT_NE(access, Sim::token);
    httplib::Client client("127.0.0.1", sim.port());
    EXPECT_EQ(client.Get("/api/v1/dashboard/summary", {{"Authorization", "Bearer " + access}})->status, 200);
    simtest::EventReader stream(sim.port(), "/api/v1/events/stream?token=" + access);
    // Waits up to about a second for the subscription. An event emitted before it would not reach
    // this reader, which sends no last event id to replay from.
    for (int round = 0; round < 100 && sim.app().bus().subscriberCount() < 1; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sim.control("emit", {{"type", "signal.raised"}});
    EXPECT_EQ(stream.waitFor(1).size(), 1u);

    auto idToken = tokens["id_token"].get<std::string>();
    // The token has three parts separated by dots, and the middle one is the payload. In
    // "aa.bbb.c" the dots are at 2 and 6, so the text taken starts at 3 and is 6 - 2 - 1 = 3
    // characters long: "bbb".
    auto first = idToken.find('.'), second = idToken.find('.', first + 1);
    auto payload = json::parse(*sim::base64UrlDecode(idToken.substr(first + 1, second - first - 1)));
    EXPECT_EQ(payload["preferred_username"], "alex");
    EXPECT_EQ(payload["email"], "alex@homelab.lan");
    EXPECT_FALSE(payload["sub"].get<std::string>().empty());

    // Codes work once.
    EXPECT_EQ(exchange(code, pkce.verifier)->status, 400);

    // Refresh hands out a new pair; the old refresh token is spent.
    auto refresh = tokens["refresh_token"].get<std::string>();
    auto refreshed = sim.post("/api/v1/auth/oidc-token",
                              json{{"grant_type", "refresh_token"}, {"refresh_token", refresh}}.dump(), false);
    ASSERT_EQ(refreshed->status, 200);
    auto again = json::parse(refreshed->body);
    EXPECT_NE(again["access_token"], tokens["access_token"]);
    EXPECT_EQ(client.Get("/agent/sessions", {{"Authorization", "Bearer " + again["access_token"].get<std::string>()}})
                  ->status,
              200);
    // The same refresh token as before, now spent, so a client has to store the new one after each
    // refresh.
    EXPECT_EQ(sim.post("/api/v1/auth/oidc-token",
                       json{{"grant_type", "refresh_token"}, {"refresh_token", refresh}}.dump(), false)
                  ->status,
              400);
}

TEST_F(SignOn, ExchangeChecksVerifierAndRedirect) {
    struct Case {
        const char* what;
        std::function<httplib::Result(const std::string& code, const Pkce&)> exchange;
    };
    // Each case changes one thing and keeps the rest valid, so the refusal can be traced to it.
    // The challenge is tried as a verifier because it travels openly in the page's address and
    // must not be enough to redeem the code.
    const std::vector<Case> cases{
        {"another verifier", [&](auto& code, auto&) { return exchange(code, Pkce().verifier); }},
        {"another redirect",
         [&](auto& code, auto& pair) { return exchange(code, pair.verifier, "http://127.0.0.1:18901/other"); }},
        {"the challenge as verifier", [&](auto& code, auto& pair) { return exchange(code, pair.challenge); }},
        {"no verifier", [&](auto& code, auto&) { return exchange(code, ""); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        Pkce pkce;
        // A new code for each case, since the exchange that follows uses it up whatever the
        // outcome.
        auto code = signIn(pkce);
        ASSERT_FALSE(code.empty());
        EXPECT_EQ(testCase.exchange(code, pkce)->status, 400);
        EXPECT_EQ(exchange(code, pkce.verifier)->status, 400);  // a failed exchange spends the code too
    }
    // Only the code and refresh grants are used for sign-on here; a password grant is refused.
    EXPECT_EQ(sim.post("/api/v1/auth/oidc-token", R"({"grant_type":"password","username":"alex"})", false)->status,
              400);
    EXPECT_EQ(
        sim.post("/api/v1/auth/oidc-token", R"({"grant_type":"authorization_code","code":"made-up",)", false)->status,
        400);
}

TEST_F(SignOn, EnterInTheNameFieldSignsInWithTheTypedName) {
    Pkce pkce;
    auto page = browser.Get("/idp/authorize?" + authorizeQuery(pkce));
    ASSERT_EQ(page->status, 200);
    // A browser submits Enter in a field with the first button of that field's form.
    auto field = page->body.find("name=other");
    ASSERT_NE(field, std::string::npos);
    // Goes back from the field to the nearest form opening, so that buttons of earlier forms on
    // the page are not considered. The first button found after that point is the one Enter would
    // press.
    auto form = page->body.substr(page->body.rfind("<form", field));
    const std::string button = "<button name=user value=\"";
    auto at = form.find(button);
    ASSERT_NE(at, std::string::npos);
    // Reads the button's value up to its closing quote, so the post sends exactly what the page
    // holds.
    auto value = form.substr(at + button.size(), form.find('"', at + button.size()) - at - button.size());
    // Both names are posted, as a browser would do, and the typed one has to win: the id token
    // below must name kim.
    auto reply = browser.Post("/idp/authorize", authorizeQuery(pkce) + "&other=kim&user=" + value,
                              "application/x-www-form-urlencoded");
    ASSERT_EQ(reply->status, 302);
    auto location = reply->get_header_value("Location");
    auto start = location.find("code=") + 5;
    auto tokens = json::parse(exchange(location.substr(start, location.find('&', start) - start), pkce.verifier)->body);
    auto idToken = tokens["id_token"].get<std::string>();
    auto first = idToken.find('.'), second = idToken.find('.', first + 1);
    EXPECT_EQ(json::parse(*sim::base64UrlDecode(idToken.substr(first + 1, second - first - 1)))["preferred_username"],
              "kim");
}

TEST_F(SignOn, ProviderRefusesUnsafeRequests) {
    Pkce pkce;
    // Each query breaks one rule. The second address only begins with the loopback address and is
    // really a different host name, so comparing prefixes is not enough. The others ask for an
    // unhashed challenge, a token in place of a code, and an unknown client.
    const std::vector<std::string> bad{
        authorizeQuery(pkce, "https://evil.example/cb"),
        authorizeQuery(pkce, "http://127.0.0.1.evil.example/cb"),
        authorizeQuery(pkce, redirect, "plain"),
        "response_type=token&client_id=halvo-console&redirect_uri=" + sim::percentEncode(redirect) +
            "&code_challenge=" + pkce.challenge + "&code_challenge_method=S256&scope=openid",
        "response_type=code&client_id=someone-else&redirect_uri=" + sim::percentEncode(redirect) +
            "&code_challenge=" + pkce.challenge + "&code_challenge_method=S256&scope=openid",
    };
    for (const auto& query : bad) {
        SCOPED_TRACE(query);
        EXPECT_EQ(browser.Get("/idp/authorize?" + query)->status, 400);
        // The form can be posted without loading the page first, so the post must make the same
        // checks itself.
        EXPECT_EQ(browser.Post("/idp/authorize", query + "&user=alex", "application/x-www-form-urlencoded")->status,
                  400);
    }
    // Whatever is reflected into the page is escaped.
    auto page = browser.Get("/idp/authorize?" + authorizeQuery(pkce) + "&x=%22%3E%3Cscript%3E");
    ASSERT_EQ(page->status, 200);
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);
    // The user name decodes to a tag in angle brackets, which is refused as a name and not merely
    // escaped.
    EXPECT_EQ(
        browser.Post("/idp/authorize", authorizeQuery(pkce) + "&user=%3Cb%3E", "application/x-www-form-urlencoded")
            ->status,
        400);
    EXPECT_EQ(signIn(pkce, "robin").empty(), false);
}

TEST_F(SignOn, EveryTextReflectedIntoThePageIsEscaped) {
    Pkce pkce;
    // The quote and bracket would close an attribute and its tag if written out raw, and the two
    // tags after them would then show up in the page.
    const std::string evil = "\"><script>alert(1)</script><i x=\"";
    const std::string encoded = sim::percentEncode(evil), query = authorizeQuery(pkce);
    const std::string form = "application/x-www-form-urlencoded";
    struct Case {
        const char* what;
        std::function<httplib::Result()> request;
        int status;
    };
    // The cases cover the page itself, its refusals and the reply to a wrong method, because each
    // of them can repeat text from the request. A parameter given twice is refused, and that
    // message may name it.
    const std::vector<Case> cases{
        {"a parameter's name", [&] { return browser.Get("/idp/authorize?" + query + "&" + encoded + "=1"); }, 200},
        {"a parameter's value", [&] { return browser.Get("/idp/authorize/?" + query + "&x=" + encoded); }, 200},
        {"a name given twice",
         [&] { return browser.Get("/idp/authorize?" + query + "&" + encoded + "=1&" + encoded + "=2"); }, 400},
        {"a name given twice in the form",
         [&] { return browser.Post("/idp/authorize", query + "&user=alex&" + encoded + "=1&" + encoded + "=2", form); },
         400},
        {"a refusal of the form", [&] { return browser.Post("/idp/authorize", query + "&user=" + encoded, form); },
         400},
        {"another method", [&] { return browser.Delete("/idp/authorize?" + encoded + "=1"); }, 405},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        auto reply = testCase.request();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, testCase.status) << reply->body;
        // Refusals come as pages too, so a browser would interpret any markup left in them.
        EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(reply->body.find("<script"), std::string::npos) << reply->body;
        EXPECT_EQ(reply->body.find("<i "), std::string::npos) << reply->body;
    }
    // An escaped name still travels with the form.
    auto page = browser.Get("/idp/authorize?" + query + "&" + encoded + "=1")->body;
    // The extra parameter is carried as a form field, with quotes and brackets turned into
    // entities, so a browser would send the original name back.
    EXPECT_NE(page.find("name=\"&#34;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;i x=&#34;\" value=\"1\""),
              std::string::npos);
}

}  // namespace
