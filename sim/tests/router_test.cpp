// The router: what a route table's rows imply for a request, in-process over a small table of its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/areas.h"
#include "harness.h"

using simtest::json;

namespace {

// Answers with what the checks handed to the handler.
sim::Result<sim::Reply> echo(sim::Call& call) {
    // The pattern shows which row was matched, and the body is what the checks made of it: a
    // control route called with an empty body reports an empty object.
    json out{{"route", call.route.pattern}, {"body", call.body}};
    if (!call.param("id").empty()) out["id"] = call.param("id");
    // A number is asked for only if the row declares that parameter, so the same handler can serve
    // rows with and without a limit or depth.
    for (auto name : {"limit", "depth"})
        if (std::any_of(call.route.query.begin(), call.route.query.end(),
                        [&](const auto& param) { return param.name == name; }))
            out[name] = call.number(name);
    // An unset version comes out as null. That is how "*" is told from a quoted number: "7" in
    // quotes gives 7, "*" gives null.
    if (call.route.ifMatch) out["if_match"] = call.ifMatch ? json(*call.ifMatch) : json();
    return sim::jsonReply(out);
}

// The message contains markup so that the page test can see it escaped; the Conflict code becomes
// status 409.
sim::Result<sim::Reply> refuse(sim::Call&) { return sim::fail(sim::ErrorCode::Conflict, "<b>not</b> now"); }

const sim::Area& testArea() {
    using sim::Body, sim::Param;
    // Static because the router is given the address of the area, which must outlive it. The fixed
    // path stands after the pattern on purpose: it must win by being more specific, not by coming
    // first.
    static const sim::Area area{
        "test",
        sim::Auth::Bearer,
        {
            {"GET", "/t/{id}", echo, {Param::limit(20), Param::number("depth", 1, 1, 6), Param::oneOf("mode", {"a"})}},
            {"GET", "/t/fixed", echo},  // after the pattern that also matches it
            {"POST", "/t/{id}", echo, {}, Body::object({"x"})},
            {.method = "PUT", .pattern = "/t/{id}", .handler = echo, .ifMatch = true},
            {"POST", "/c", echo, {}, Body::control({"x"})},
            {"GET", "/need", echo, {Param::required("who")}},
            {.method = "GET",
             .pattern = "/s",
             .handler = echo,
             .query = {Param::text("token")},
             .auth = sim::Auth::QueryToken},
            {.method = "GET", .pattern = "/page", .handler = refuse, .errors = sim::ErrorForm::SignInPage},
        },
    };
    return area;
}

TEST(Router, ChecksFollowFromTheRow) {
    auto parsed = sim::parseOptions({"--token", "t", "--data", HALVO_SIM_FIXTURES "/fleet"});
    // No server or port is involved: the test hands requests straight to dispatch, with "t" as the
    // only token the app was configured with.
    sim::App app(std::get<sim::Options>(parsed));
    sim::Router router({&testArea()});
    const std::map<std::string, std::string> none;
    struct Case {
        std::string method, target, body;
        std::map<std::string, std::string> headers;
        int status;  // 0: no route matches
        json echoed = json::object();
    };
    const std::map<std::string, std::string> bearer{{"authorization", "Bearer t"}};
    auto with = [&](std::map<std::string, std::string> headers) {
        // insert keeps a key that is already there, so a case that brings its own authorization
        // header, such as "Bearer u", is not overwritten with the good one.
        headers.insert(bearer.begin(), bearer.end());
        return headers;
    };
    const auto jsonType = with({{"content-type", "application/json"}});
    // The path is split before it is decoded, so "/t/a%2Fb" is one segment with the id "a/b",
    // while "/t/x/y" has one too many and matches nothing. Omitted numbers take their defaults, 20
    // and 1; a limit of 0 and a depth of 7 are out of range. In "who=+" the plus is a space, and a
    // blank value does not satisfy a required parameter. The 413 body is 8 bytes over the limit,
    // for the JSON around its text.
    const std::vector<Case> cases{
        {"GET", "/t/fixed", "", bearer, 200, {{"route", "/t/fixed"}}},
        {"GET", "/t/a%2Fb", "", bearer, 200, {{"route", "/t/{id}"}, {"id", "a/b"}, {"limit", 20}, {"depth", 1}}},
        {"GET", "/t/x?limit=5&depth=6&mode=a", "", bearer, 200, {{"limit", 5}, {"depth", 6}}},
        {"GET", "/t/x?other=1", "", bearer, 400},
        {"GET", "/t/x?limit=1&limit=2", "", bearer, 400},
        {"GET", "/t/x?limit=0", "", bearer, 400},
        {"GET", "/t/x?depth=7", "", bearer, 400},
        {"GET", "/t/x?limit=ten", "", bearer, 400},
        {"GET", "/t/x?mode=b", "", bearer, 400},
        {"GET", "/need", "", bearer, 400},
        {"GET", "/need?who=+", "", bearer, 400},
        {"GET", "/t/x", "{}", jsonType, 400},  // a body where none belongs
        {"GET", "/nothing", "", bearer, 0},
        {"GET", "/t/x/y", "", bearer, 0},
        {"DELETE", "/t/x", "", bearer, 405},
        {"DELETE", "/t/x", "", none, 401},  // the token comes before anything else
        {"GET", "/t/x", "", with({{"authorization", "Bearer u"}}), 401},
        {"POST", "/t/x", R"({"x":1})", jsonType, 200, {{"body", {{"x", 1}}}}},
        {"POST", "/t/x", "", jsonType, 400},
        {"POST", "/t/x", R"({"x":1})", with({{"content-type", "text/plain"}}), 415},
        {"POST", "/t/x", R"({"x":)", jsonType, 400},
        {"POST", "/t/x", "[1]", jsonType, 400},
        {"POST", "/t/x", R"({"y":1})", jsonType, 400},
        {"POST", "/t/x", R"({"x":")" + std::string(sim::Limits::maxBody, 'a') + "\"}", jsonType, 413},
        {"PUT", "/t/x", "", bearer, 428},
        {"PUT", "/t/x", "", with({{"if-match", "7"}}), 400},
        {"PUT", "/t/x", "", with({{"if-match", "\"7x\""}}), 400},
        {"PUT", "/t/x", "", with({{"if-match", "\"7\""}}), 200, {{"if_match", 7}}},
        {"PUT", "/t/x", "", with({{"if-match", "*"}}), 200, {{"if_match", nullptr}}},
        {"POST", "/c", "", bearer, 200, {{"body", json::object()}}},
        {"POST", "/c", R"({"x":2})", with({{"content-type", "application/x-www-form-urlencoded"}}), 200},
        {"POST", "/c", R"({"y":2})", bearer, 400},
        {"GET", "/s?token=t", "", none, 200},
        {"GET", "/s?token=u", "", none, 401},
        {"GET", "/s?token=t&x=1", "", none, 400},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.method + " " + testCase.target + " " + testCase.body.substr(0, 20));
        auto reply =
            router.dispatch(app, sim::makeRequest(testCase.method, testCase.target, testCase.headers, testCase.body));
        // An unknown path gives no reply at all, as opposed to a known path with the wrong method,
        // which gives a 405.
        if (testCase.status == 0) {
            EXPECT_FALSE(reply);
            continue;
        }
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, testCase.status) << reply->body;
        // With exceptions off, text that is not JSON gives a discarded value, so the test reports
        // a failed expectation with the body instead of throwing.
        auto body = json::parse(reply->body, nullptr, false);
        if (testCase.status != 200) {
            EXPECT_TRUE(body.contains("error")) << reply->body;
        }
        // Only the keys a case names are compared; a case that names none checks just the status.
        for (const auto& [key, value] : testCase.echoed.items()) EXPECT_EQ(body[key], value) << key;
    }

    // A page's refusal is a page, with the message escaped.
    auto page = router.dispatch(app, sim::makeRequest("GET", "/page", bearer, ""));
    ASSERT_TRUE(page);
    // The status is the same as for a JSON refusal; the row's error form changes only how it is
    // presented.
    EXPECT_EQ(page->status, 409);
    EXPECT_EQ(page->contentType, "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("&lt;b&gt;not&lt;/b&gt; now"), std::string::npos);
}

TEST(Router, TablesAreWellFormed) {
    sim::Router product({&sim::inventoryArea(), &sim::operationsArea(), &sim::knowledgeArea(), &sim::agentArea(),
                         &sim::signOnArea(), &sim::releaseArea(), &sim::controlArea()});
    // Comparing with an empty list, rather than testing for emptiness, prints the problems found
    // when a product table breaks a rule.
    EXPECT_EQ(product.problems(), std::vector<std::string>{});

    // Parameter names do not tell two rows apart, so the second row repeats the first. A parameter
    // has to fill its whole segment, a pattern has to start with a slash, and a row needs a
    // handler.
    static const sim::Area faulty{"faulty",
                                  sim::Auth::None,
                                  {{"GET", "/a/{id}", echo},
                                   {"GET", "/a/{other}", echo},
                                   {"GET", "/b/x{id}", echo},
                                   {"GET", "c", echo},
                                   {"GET", "/d"}}};
    auto problems = sim::Router({&faulty}).problems();
    // Five rows give four problems because the first one is valid; the problems come in the order
    // of the rows.
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_NE(problems[0].find("GET /a/{other}: a second row"), std::string::npos);
    EXPECT_NE(problems[1].find("GET /b/x{id}: a segment"), std::string::npos);
    EXPECT_NE(problems[2].find("GET c: not an absolute path"), std::string::npos);
    EXPECT_NE(problems[3].find("GET /d: no handler"), std::string::npos);
}

}  // namespace
