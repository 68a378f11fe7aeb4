#include "system/notify.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "system/notifier.h"

namespace halvo {
namespace {

namespace fs = std::filesystem;

// Puts fake notification commands first on PATH; each records its arguments,
// one per NUL-terminated field, so any text can be compared exactly.
class FakeNotifiers : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("halvo-notify-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        for (const char* name : {"osascript"}) {
            writeProgram(name, "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + recordOf(name).string() + "'\n");
        }
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        ::setenv("PATH", (dir_.string() + ":" + savedPath_).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        fs::remove_all(dir_);
    }

    void writeProgram(const std::string& name, const std::string& body) {
        auto file = dir_ / name;
        std::ofstream(file) << "#!/bin/sh\n" << body;
        fs::permissions(file, fs::perms::owner_all);
    }
    fs::path recordOf(const std::string& name) const { return dir_ / (name + ".args"); }
    std::vector<std::string> recorded(const std::string& name) const {
        std::ifstream in(recordOf(name), std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        size_t start = 0;
        for (size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(all.substr(start, end - start));
        return args;
    }

    fs::path dir_;
    std::string savedPath_;
};

const std::pair<std::string, std::string> kAwkwardTexts[] = {
    {"Halvo", "3 pending approval(s), 1 critical signal(s)"},
    {R"(Say "hi")", R"(back\slash \" and "quotes" end\)"},
    {"it's $HOME `id`", "-n line one\nline two & <b>"},
    {"-e", "do shell script \"id\""},
    {"--", "-"},
};

TEST_F(FakeNotifiers, TitleAndMessageReachTheCommandUnchanged) {
    for (const auto& [title, message] : kAwkwardTexts) {
        ASSERT_TRUE(sys::postNotification(sys::osascriptNotifyCommand(title, message)));
        auto mac = recorded("osascript");
        ASSERT_GE(mac.size(), 2u);
        EXPECT_EQ(mac[mac.size() - 2], title);
        EXPECT_EQ(mac[mac.size() - 1], message);
        // The script itself is fixed; no text is spliced into it.
        auto script = std::vector<std::string>(mac.begin(), mac.end() - 2);
        EXPECT_EQ(script, (std::vector<std::string>{"-e", "on run argv", "-e",
                                                    "display notification (item 2 of argv) with title (item 1 of argv) "
                                                    "sound name \"default\"",
                                                    "-e", "end run", "--"}));

    }
}

TEST_F(FakeNotifiers, TheCommandNotifierPostsTitleAndBody) {
    sys::CommandNotifier notifier(sys::osascriptNotifyCommand);
    ASSERT_TRUE(
        notifier.post({.title = R"(a "b" \c)", .body = "d", .urgency = sys::Urgency::Critical, .route = "#/ops"}));
    auto args = recorded("osascript");
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[args.size() - 2], R"(a "b" \c)");
    EXPECT_EQ(args.back(), "d");
}

TEST_F(FakeNotifiers, FailuresAreReportedAndAHangingCommandIsStopped) {
    writeProgram("osascript", "exit 3\n");
    EXPECT_FALSE(sys::postNotification(sys::osascriptNotifyCommand("t", "m")));

    // A notification service that hangs can leave the command waiting.
    writeProgram("osascript", "exec sleep 60\n");
    EXPECT_FALSE(sys::postNotification(sys::osascriptNotifyCommand("t", "m"), std::chrono::milliseconds(300)));

    fs::remove(dir_ / "osascript");
    ::setenv("PATH", dir_.c_str(), 1);
    EXPECT_FALSE(sys::postNotification(sys::osascriptNotifyCommand("t", "m")));
}

}  // namespace
}  // namespace halvo
