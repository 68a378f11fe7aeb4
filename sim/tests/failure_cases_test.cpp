// The control calls for the console's failure cases: revoked and expired tokens, dropped streams, an outage, odd
// attributes; and the version every reply carries. Over real sockets.
#include <gtest/gtest.h>

#include "harness.h"

using simtest::json;
using simtest::Raw;
using simtest::Sim;

namespace {

// Puts the simulator into the states a console has to survive and checks both how a connection
// breaks and how it recovers. OpenStream and Raw read the bytes off the socket, because an HTTP
// client would hide what matters here: whether a chunked reply got its last chunk or was cut,
// which endedCleanly tells apart. A stream is opened and its hello awaited before the control
// call, so that the call meets a live connection. The token travels in the query, since OpenStream
// sends no Authorization header.
const std::string streamPath = std::string("/api/v1/events/stream?token=") + Sim::token;

// A raw event stream, read until it has said hello.
class OpenStream {
public:
    // Waits up to 3 seconds for the hello. Whatever arrived in the same read after it stays in
    // text_ and is handed out by rest().
    OpenStream(int port, const std::string& lastEventId = {}) : raw_(port) {
        std::string request = "GET " + streamPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!lastEventId.empty()) request += "Last-Event-ID: " + lastEventId + "\r\n";
        raw_.send(request + "\r\n");
        text_ = raw_.read(3000, [](const std::string& text) { return text.find(": connected") != std::string::npos; });
    }
    bool opened() const { return text_.find(": connected") != std::string::npos; }
    // Reads until the server ends the connection (or `done` holds for all read so far); what came after the hello.
    std::string rest(const std::function<bool(const std::string&)>& done = {}) {
        // Everything before the hello, such as the reply's headers, is cut off. Without a hello
        // the result starts empty.
        auto hello = text_.find(": connected");
        std::string after = text_.substr(hello == std::string::npos ? text_.size() : hello);
        // Emptied so that a second call returns only what is new.
        text_.clear();
        // The awaited text may already be in the buffer; reading on would then wait out the whole
        // timeout. Inside the read, done gets the old and new bytes joined, so a match split
        // between the two is still found.
        if (!done || !done(after))
            after += raw_.read(3000, done ? [&](const std::string& more) { return done(after + more); }
                                          : std::function<bool(const std::string&)>{});
        return after;
    }

private:
    Raw raw_;
    std::string text_;
};

// A chunked reply that the server finished; a cut connection ends without the last chunk.
bool endedCleanly(const std::string& text) { return text.ends_with("0\r\n\r\n"); }

std::string errorOf(const httplib::Result& result) {
    // No reply gives an empty string. A reply must be a JSON object, because value() throws on
    // anything else.
    return result ? json::parse(result->body, nullptr, false).value("error", "") : "";
}

TEST(FailureCases, RevokedTokensAreRefusedEverywhereUntilUndone) {
    Sim sim;
    // Issues the pair directly, without going through a sign-on, so the test has an access and a
    // refresh token to revoke.
    auto issued = sim.app().signOn().issueTokens("alex");
    OpenStream stream(sim.port());
    ASSERT_TRUE(stream.opened());

    ASSERT_EQ(sim.control("auth", {{"revoked", true}})->status, 200);
    EXPECT_TRUE(endedCleanly(stream.rest(endedCleanly)));  // the open stream ends at once
    // A plain client, since the harness's own get can send only the static token.
    auto bearer = [&](const std::string& token, const std::string& path) {
        return httplib::Client("127.0.0.1", sim.port()).Get(path, {{"Authorization", "Bearer " + token}});
    };
    // The last path does not exist and still gives 401: the token is checked before the path is
    // looked up.
    for (const auto& path : {"/api/v1/dashboard/summary", "/agent/sessions", "/api/v1/no-such-thing"}) {
        for (const auto& token : {std::string(Sim::token), issued.access}) {
            auto refused = bearer(token, path);
            EXPECT_EQ(refused->status, 401) << path;
            EXPECT_EQ(errorOf(refused), "token revoked") << path;
        }
    }
    EXPECT_EQ(errorOf(sim.get(streamPath, false)), "token revoked");
    // The refresh token is revoked along with the access tokens, so a client cannot renew its way
    // out.
    auto refresh = sim.post("/api/v1/auth/oidc-token",
                            json{{"grant_type", "refresh_token"}, {"refresh_token", issued.refresh}}.dump(), false);
    EXPECT_EQ(refresh->status, 401);
    EXPECT_EQ(sim.get("/api/v1/auth/oidc-config", false)->status, 200);  // nothing there takes a token

    // Revoking is a switch and destroys no token: the same access token works again. A reset turns
    // it off as well.
    sim.control("auth", {{"revoked", false}});
    EXPECT_EQ(sim.get("/api/v1/dashboard/summary")->status, 200);
    EXPECT_EQ(bearer(issued.access, "/agent/sessions")->status, 200);
    sim.control("auth", {{"revoked", true}});
    sim.control("reset");
    EXPECT_EQ(sim.get("/api/v1/dashboard/summary")->status, 200);

    // Refused in turn: a value that is no boolean, an empty call, both settings at once, and an
    // expiry of something other than access tokens.
    for (const auto& bad : {json{{"revoked", "yes"}}, json::object(), json{{"revoked", true}, {"expire", "access"}},
                            json{{"expire", "refresh"}}})
        EXPECT_EQ(sim.control("auth", bad)->status, 400) << bad;
}

TEST(FailureCases, ExpiredAccessTokensRecoverWithOneRefresh) {
    Sim sim;
    auto issued = sim.app().signOn().issueTokens("alex");
    auto summary = [&](const std::string& token) {
        return httplib::Client("127.0.0.1", sim.port())
            .Get("/api/v1/dashboard/summary", {{"Authorization", "Bearer " + token}})
            ->status;
    };
    // Shows that the token worked, so the 401 below comes from the expiry.
    ASSERT_EQ(summary(issued.access), 200);
    sim.control("auth", {{"expire", "access"}});
    EXPECT_EQ(summary(issued.access), 401);
    EXPECT_EQ(summary(Sim::token), 200);  // the static token is no sign-on token

    // The expiry leaves the refresh token usable, and the access token it buys is accepted: only
    // those issued before the call are expired.
    auto refresh = sim.post("/api/v1/auth/oidc-token",
                            json{{"grant_type", "refresh_token"}, {"refresh_token", issued.refresh}}.dump(), false);
    ASSERT_EQ(refresh->status, 200);
    EXPECT_EQ(summary(json::parse(refresh->body)["access_token"]), 200);
}

TEST(FailureCases, DroppedStreamsReplayWhatTheyMissed) {
    Sim sim;
    OpenStream stream(sim.port());
    ASSERT_TRUE(stream.opened());
    // Emit returns the ids it gave out; this one later serves as the last event the client saw.
    auto first = json::parse(sim.control("emit", {{"type", "signal.raised"}})->body)["ids"][0].get<uint64_t>();
    // Makes sure the event has reached the first stream before that stream is dropped.
    stream.rest([](const std::string& text) { return text.find("signal.raised") != std::string::npos; });

    EXPECT_EQ(json::parse(sim.control("streams/drop")->body)["dropped"], 1);
    EXPECT_TRUE(endedCleanly(stream.rest(endedCleanly)));
    // Sent while the first stream is closed and the second not yet open, so only a replay can
    // deliver it.
    sim.control("emit", {{"type", "signal.resolved"}});
    // Reconnects as a browser's event source would, naming the last id seen; the replay begins
    // after that id.
    OpenStream again(sim.port(), std::to_string(first));
    auto replayed =
        again.rest([](const std::string& text) { return text.find("signal.resolved") != std::string::npos; });
    EXPECT_NE(replayed.find("signal.resolved"), std::string::npos);
    EXPECT_EQ(replayed.find("signal.raised"), std::string::npos);  // already seen before the drop
}

TEST(FailureCases, AnOutageCutsStreamsAndHoldsRequestsWithoutAReply) {
    Sim sim;
    OpenStream stream(sim.port());
    ASSERT_TRUE(stream.opened());
    // Scripts a chat reply in two pieces with 300 ms between them, which leaves a gap for the
    // outage to fall into.
    sim.control(
        "chat",
        {{"events",
          {{{"type", "text_delta"}, {"data", "one"}}, {{"type", "text_delta"}, {"data", "two"}, {"delay_ms", 300}}}}});
    Raw chat(sim.port());
    std::string body = R"({"message":"hello"})";
    chat.send(
        "POST /agent/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nAuthorization: Bearer " +
        std::string(Sim::token) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    // The first piece must have arrived, or the outage would hold the whole request instead of
    // cutting a reply half sent.
    auto started = chat.read(3000, [](const std::string& text) { return text.find("one") != std::string::npos; });
    ASSERT_NE(started.find("one"), std::string::npos);

    ASSERT_EQ(sim.control("outage", {{"seconds", 120}})->status, 200);
    // Without a condition this reads until the server closes, or for 3 seconds.
    auto cut = stream.rest();
    EXPECT_FALSE(endedCleanly(cut)) << cut;
    auto rest = chat.read(3000);  // the chat reply's next piece is not sent: the connection is cut
    EXPECT_EQ(rest.find("two"), std::string::npos) << rest;
    // The two reads are joined because the end of the chunked reply could lie in either of them.
    EXPECT_FALSE(endedCleanly(started + rest));

    Raw held(sim.port());
    held.send(std::string("GET /api/v1/dashboard/summary HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ") +
              Sim::token + "\r\n\r\n");
    EXPECT_EQ(held.read(300), "");                    // held: nothing comes
    EXPECT_EQ(sim.control("requests")->status, 200);  // the control interface still answers
    // Zero seconds ends an outage early. The request held so far is dropped and not answered late;
    // only new ones are served.
    sim.control("outage", {{"seconds", 0}});
    EXPECT_EQ(held.read(3000), "");  // closed without a reply
    EXPECT_EQ(sim.get("/api/v1/dashboard/summary")->status, 200);

    // One that runs its course closes what it held when the time is up.
    sim.control("outage", {{"seconds", 1}});
    // The connection closes with no reply, so the result is empty. The client would wait 10
    // seconds, so it is the end of the outage after 1 second that lets go.
    EXPECT_FALSE(sim.get("/api/v1/dashboard/summary"));
    EXPECT_EQ(sim.get("/api/v1/dashboard/summary")->status, 200);

    sim.control("outage", {{"seconds", 60}});
    sim.control("reset");
    EXPECT_EQ(sim.get("/api/v1/dashboard/summary")->status, 200);
    // Just outside the range on both sides (0 and 120 are accepted above), then a number sent as
    // text and a call without the setting.
    for (const auto& bad : {json{{"seconds", 121}}, json{{"seconds", -1}}, json{{"seconds", "5"}}, json::object()})
        EXPECT_EQ(sim.control("outage", bad)->status, 400) << bad;
}

TEST(FailureCases, AnEntityTakesAnyAttributesHoweverDeep) {
    Sim sim;
    json deep = json::object();
    // Each round wraps the object built so far, so after 400 rounds level 399 is outermost and an
    // empty object lies at the core.
    for (int depth = 0; depth < 400; ++depth) deep = json{{"level", depth}, {"inner", deep}};
    simtest::EventReader events(sim.port(), streamPath);
    // The reader must be subscribed before the change, or its event would be missed.
    for (int round = 0; round < 100 && sim.app().bus().subscriberCount() < 1; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    auto reply = sim.control("entity", {{"slug", "host:web-01"}, {"attributes", deep}});
    ASSERT_EQ(reply->status, 200);
    // Compared three times over: the call's reply and the entity carry all 400 levels, while the
    // event is checked for its type and slug.
    EXPECT_EQ(json::parse(reply->body)["attributes"], deep);
    EXPECT_EQ(sim.getJson("/api/v1/entities/host:web-01")["attributes"], deep);
    auto announced = events.waitFor(1);
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back()["type"], "entity.updated");
    EXPECT_EQ(announced.back()["data"]["slug"], "host:web-01");

    EXPECT_EQ(sim.control("entity", {{"slug", "host:nope"}, {"attributes", json::object()}})->status, 404);
    // Depth is free but the kind is not: attributes must be an object, and an array is refused.
    EXPECT_EQ(sim.control("entity", {{"slug", "host:web-01"}, {"attributes", json::array()}})->status, 400);
}

TEST(FailureCases, EveryReplyNamesTheServersVersion) {
    Sim sim;
    httplib::Client client("127.0.0.1", sim.port());
    auto crossOrigin =
        client.Get("/api/v1/dashboard/summary", {{"Origin", "halvo://app"}, {"Authorization", "Bearer nope"}});
    EXPECT_EQ(crossOrigin->get_header_value("X-Halvo-Version"), HALVO_SIM_VERSION);
    // Browser scripts on another origin can read a custom header only if it is listed here, so
    // sending the version alone would not be enough.
    EXPECT_NE(crossOrigin->get_header_value("Access-Control-Expose-Headers").find("X-Halvo-Version"),
              std::string::npos);
    EXPECT_EQ(sim.get("/agent/sessions")->get_header_value("X-Halvo-Version"), HALVO_SIM_VERSION);
}

}  // namespace
