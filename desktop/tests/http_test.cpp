/*
 * Checks where a redirect leads and when httpRequest follows one. The first test calls
 * resolveLocation on fixed strings; the second points a simulated server's redirect at itself and
 * counts the requests that arrive.
 */
#include "http.h"

#include <gtest/gtest.h>

#include "fixtures/halvo_sim.h"

namespace halvo {
namespace {

TEST(ResolveLocation, LeadsWhereABrowserWouldAndOnlyToHttp) {
    const std::string from = "https://halvo.lan:8443/api/v1/repos/x?limit=1";
    // A bare name replaces the last path segment and the query, "//" keeps the scheme, and "://"
    // inside a query does not make a location absolute.
    const std::pair<std::string, std::string> cases[] = {
        {"http://other.lan/feed", "http://other.lan/feed"},
        {"//cdn.lan/feed", "https://cdn.lan/feed"},
        {"/moved?a=1", "https://halvo.lan:8443/moved?a=1"},
        {"releases", "https://halvo.lan:8443/api/v1/repos/releases"},
        {"/a?next=http://x", "https://halvo.lan:8443/a?next=http://x"},
    };
    for (const auto& [location, expected] : cases) EXPECT_EQ(resolveLocation(from, location).value(), expected);
    // Besides an empty location and other schemes, a space or a line break is refused, as either
    // would break up a request line.
    for (const char* refused : {"", "file:///etc/passwd", "javascript:alert(1)", "/a b", "/a\r\nSet-Cookie: x"})
        EXPECT_FALSE(resolveLocation(from, refused)) << refused;
}

TEST(HttpRequest, FollowsAFewRedirectsAndOnlyWithoutCredentials) {
    testing::HalvoSim sim;
    const std::string loop = sim.url() + "/api/v1/dashboard/summary";
    // The loop has no end of its own, so the count shows the cap: one first request plus
    // kMaxRedirects.
    sim.control("fault", {{"path", "/api/v1/dashboard/summary"}, {"mode", "redirect"}, {"location", loop}});
    struct Case {
        const char* name;
        HttpRequest request;
        size_t requests;
    };
    const Case cases[] = {
        {"plain GET", {.url = loop}, 1 + kMaxRedirects},
        {"with a token", {.url = loop, .headers = {{"Authorization", "Bearer t"}}}, 1},
        {"with a cookie", {.url = loop, .headers = {{"cookie", "s=1"}}}, 1},
        {"a POST", {.method = "POST", .url = loop, .body = "{}", .contentType = "application/json"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, requests from the previous case would be counted again.
        sim.control("requests/clear");
        auto reply = httpRequest(c.request);
        ASSERT_TRUE(reply) << reply.error().message;
        EXPECT_EQ(reply->status, 302) << "the last redirect is the reply";
        EXPECT_EQ(reply->headers["location"], loop);
        EXPECT_EQ(sim.requestsTo("/api/v1/dashboard/summary").size(), c.requests);
    }
}

}  // namespace
}  // namespace halvo
