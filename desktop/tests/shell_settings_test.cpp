/*
 * Checks that shell settings survive on disk and can be reached through the bridge. The fixture
 * gives a test its own settings path under the temporary directory, and a fresh SettingsStore on
 * that path stands for the next start of the shell. The last test sends JSON text through
 * dispatchBridgeMessage, so the dispatcher, the ConfigService and the store are checked together.
 */
#include "shell_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bridge.h"
#include "config_service.h"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs that overlap in separate directories.
        dir_ = fs::temp_directory_path() / ("halvo-settings-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path file() const { return dir_ / "halvo" / "settings.json"; }
    void write(const std::string& text) {
        fs::create_directories(file().parent_path());
        std::ofstream(file()) << text;
    }
    std::string read() const {
        std::ifstream in(file());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path dir_;
};

TEST_F(SettingsFile, MissingOrBrokenReadsAsTheDefaultsAndAKeyOfTheWrongTypeKeepsItsDefault) {
    const std::pair<const char*, json> cases[] = {
        {nullptr, {{"notifications", true}, {"checkForUpdates", true}}},
        {"not json", {{"notifications", true}, {"checkForUpdates", true}}},
        {R"({"notifications":false,"checkForUpdates":"no"})", {{"notifications", false}, {"checkForUpdates", true}}},
    };
    for (const auto& [text, expected] : cases) {
        fs::remove_all(dir_);
        // A null text leaves the file out, which is a different case from a file that cannot be
        // parsed.
        if (text) write(text);
        EXPECT_EQ(toJson(SettingsStore(file()).get()), expected) << (text ? text : "(no file)");
    }
}

TEST_F(SettingsFile, ChangesAreWrittenWholeAndARefusedChangeChangesNothing) {
    SettingsStore store(file());
    auto saved = store.update({{"notifications", false}});
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->notifications);
    // The update named one key, yet both are in the file. Key order and the final newline count
    // here too.
    EXPECT_EQ(read(), "{\"notifications\":false,\"checkForUpdates\":true}\n");
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms(0644));

    // The first entry mixes a valid change with an unknown key. Had the valid half been applied,
    // notifications would be true again in the check after the loop.
    for (const json& bad :
         {json{{"notifications", true}, {"colour", "red"}}, json{{"checkForUpdates", 1}}, json::array()}) {
        EXPECT_FALSE(store.update(bad)) << bad;
    }
    EXPECT_FALSE(store.get().notifications);
    EXPECT_EQ(toJson(SettingsStore(file()).get()), json({{"notifications", false}, {"checkForUpdates", true}}))
        << "read back by the next start";
}

TEST_F(SettingsFile, TheBridgeReadsAndWritesThemAndForgettingStopsTheWatcherFirst) {
    SettingsStore store(file());
    std::vector<std::string> told;
    ConfigService service({.connectionForgotten = [&] { told.push_back("forgotten"); }, .settings = &store});
    auto call = [&](const std::string& method, json args = json::array()) {
        return json::parse(dispatchBridgeMessage(
            service, json{{"service", "ConfigService"}, {"method", method}, {"args", args}}.dump()));
    };
    EXPECT_EQ(call("GetSettings"), json({{"result", {{"notifications", true}, {"checkForUpdates", true}}}}));
    // The outermost braces make the argument array and the inner ones its single object.
    EXPECT_EQ(call("SaveSettings", {{{"checkForUpdates", false}}}),
              json({{"result", {{"notifications", true}, {"checkForUpdates", false}}}}));
    EXPECT_EQ(call("SaveSettings", {"off"}), json({{"error", "SaveSettings: argument 1 must be an object"}}));
    EXPECT_EQ(call("GetShellInfo")["result"]["version"], "0.1.0");
    EXPECT_FALSE(call("GetShellInfo")["result"]["build"].get<std::string>().empty());
    EXPECT_EQ(call("CheckForUpdates"), json({{"error", "the update check is not available"}}));
    // A service built without a settings store reports an error.
    EXPECT_EQ(ConfigService().invoke("GetSettings", json::array()).error().message,
              "the settings file is not available");
    (void)call("ClearConfig");
    EXPECT_EQ(told, std::vector<std::string>{"forgotten"});
}

}  // namespace
}  // namespace halvo
