// The large fleet (--fleet large): its size, the long conversation's cards, and the graph a task list is read from.
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"

using simtest::json;
using simtest::Sim;

namespace {

// Checks one simulator started with --fleet large by reading its JSON over HTTP. The suite shares
// a single Sim, built before its first test and deleted after its last, so the large fleet is set
// up once. The tests send only GET requests, so none changes what another sees and their order
// does not matter; a test that writes would need a Sim of its own.
class LargeFleet : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = new Sim("", {"--fleet", "large"}); }
    static void TearDownTestSuite() { delete sim; }
    static Sim* sim;
};
Sim* LargeFleet::sim = nullptr;

int sum(const json& counts) {
    int total = 0;
    // The values must be numbers, since get throws on another type. Counts of 3, 4 and 5 give 12.
    for (const auto& [key, count] : counts.items()) total += count.get<int>();
    return total;
}

TEST_F(LargeFleet, HasTheSizeOfABusyFleet) {
    auto summary = sim->getJson("/api/v1/dashboard/summary");
    EXPECT_GT(sum(summary["entities_by_type"]), 11500);
    EXPECT_EQ(sum(summary["signals_by_severity"]), 5000);
    EXPECT_EQ(summary["approvals_pending"], 500);
    EXPECT_EQ(sim->getJson("/api/v1/entities/host:web-01-s120")["type"], "host");
    EXPECT_EQ(sim->getJson("/api/v1/entities/router:gw-01/blast-radius")["items"].size(), 500u);
    EXPECT_EQ(sim->getJson("/agent/sessions")["sessions"].size(), 300u);
}

TEST_F(LargeFleet, TheLongConversationsApprovalCardsHaveTheirExecutions) {
    auto messages = sim->getJson("/agent/sessions/ses_long")["messages"];
    ASSERT_EQ(messages.size(), 600u);
    std::set<std::string> tools;
    int cards = 0, destructive = 0;
    const std::regex approval("^Execution ([0-9a-f-]{36}) requires approval");
    for (const auto& message : messages) {
        // Content can also be plain text, and looking up a key in a const JSON string throws, so
        // such messages are skipped.
        if (!message["content"].is_object()) continue;
        for (const auto& call : message["content"]["tool_calls"]) {
            tools.insert(call["name"].get<std::string>());
            std::smatch found;
            // A call without a string result becomes an empty string, which the pattern cannot
            // match, so it is not counted as a card.
            std::string result = call.value("result", json()).is_string() ? call["result"].get<std::string>() : "";
            if (!std::regex_search(result, found, approval)) continue;
            ++cards;
            destructive += result.find("DESTRUCTIVE") != std::string::npos;
            auto execution = sim->getJson("/api/v1/executions/" + found[1].str());
            EXPECT_EQ(execution["session_id"], "ses_long") << found[1];
        }
    }
    EXPECT_GT(cards, 50);
    EXPECT_GT(destructive, 5);
    for (auto tool : {"get_entity", "get_blast_radius", "list_entities", "search_knowledge", "execute_action"})
        EXPECT_TRUE(tools.count(tool)) << tool;
}

// An entity page asks once, at depth 2 from the entity, for the tasks that acted on it and their executions.
TEST_F(LargeFleet, OneGraphQueryReachesTasksThroughTheirExecutions) {
    auto executions = sim->getJson("/api/v1/activity/recent?limit=1000")["items"];
    json acted;
    // Later matches overwrite earlier ones, so the last listed execution outside ses_long is used;
    // acted stays null if there is none.
    for (const auto& execution : executions)
        if (execution.contains("session_id") && execution["session_id"] != "ses_long") acted = execution;
    ASSERT_FALSE(acted.is_null());
    auto graph = sim->getJson("/api/v1/graph?root=" + acted["target_id"].get<std::string>() + "&depth=2");
    auto node = "execution:" + acted["id"].get<std::string>();
    bool actsOn = false, involved = false;
    for (const auto& edge : graph["edges"]) {
        // Both edges must meet at the same execution node: it points to its target, and a task
        // points to it. From the entity that is two steps, hence depth 2.
        actsOn = actsOn || (edge["source"] == node && edge["target"] == acted["target"] && edge["type"] == "acts_on");
        involved = involved || (edge["target"] == node && edge["type"] == "involves" &&
                                edge["source"].get<std::string>().starts_with("task:"));
    }
    EXPECT_TRUE(actsOn);
    EXPECT_TRUE(involved);
}

}  // namespace
