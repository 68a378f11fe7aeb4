/*
 * Exercises the start-at-login entries for both platform formats on whichever system runs the
 * tests. Each test works in a temporary home folder, where entries are installed, compared with
 * golden files and removed. The last test goes through the public enable and disable calls, which
 * find that folder through HOME.
 */
#include "system/autostart_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "start_at_login.h"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using sys::AutoStartKind;

// Found relative to this source file, not the working folder.
const fs::path kGolden = fs::path(__FILE__).parent_path() / "golden";

// A file that cannot be opened reads as empty text.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AutoStartFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart; the removal clears
        // what an earlier run with the same id left.
        home_ = fs::temp_directory_path() / ("halvo-autostart-" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_);
        // The desktop entry's location follows this variable, so a value from the session would
        // send the tests outside the temporary home.
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) savedXdg_ = xdg;
        ::unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        if (savedXdg_) ::setenv("XDG_CONFIG_HOME", savedXdg_->c_str(), 1);
        fs::remove_all(home_);
    }
    fs::path home_;
    std::optional<std::string> savedXdg_;
};

TEST_F(AutoStartFiles, EntriesMatchTheGoldenFilesByteForByte) {
    struct Case {
        AutoStartKind kind;
        std::string executable;
        const char* golden;
        fs::path location;
    };
    // Each format gets a plain path and one full of characters special to it: & < > and quotes for
    // XML; quotes, $, backtick, backslash and % for the Exec line.
    const Case cases[] = {
        {AutoStartKind::LaunchAgent, "/Applications/Halvo.app/Contents/MacOS/halvo-desktop", "launch_agent.plist",
         "Library/LaunchAgents/com.vantor.halvo-desktop.plist"},
        {AutoStartKind::LaunchAgent, "/Users/r&d/<Apps>/Halvo \"Desk\".app/halvo-desktop", "launch_agent_escaped.plist",
         "Library/LaunchAgents/com.vantor.halvo-desktop.plist"},
        {AutoStartKind::XdgAutostart, "/usr/bin/halvo-desktop", "autostart.desktop",
         ".config/autostart/com.vantor.halvo-desktop.desktop"},
        {AutoStartKind::XdgAutostart, "/opt/r&d/100% \"halvo\"/$HOME/`x`\\bin/halvo-desktop",
         "autostart_escaped.desktop", ".config/autostart/com.vantor.halvo-desktop.desktop"},
    };
    for (const auto& c : cases) {
        // Starting empty makes the install create the folders itself, so their permissions can be
        // checked too.
        fs::remove_all(home_);
        fs::create_directories(home_);
        // A fixed mask makes the modes predictable: 0666 becomes 0644 and 0777 becomes 0755. It is
        // restored before the first ASSERT, which would leave the test early.
        mode_t old = ::umask(022);
        auto installed = sys::installAutoStart(c.kind, home_, c.executable);
        ::umask(old);
        ASSERT_TRUE(installed) << installed.error().message;
        fs::path file = home_ / c.location;
        EXPECT_EQ(sys::autoStartPath(c.kind, home_), file);
        EXPECT_EQ(read(file), read(kGolden / c.golden)) << c.golden;
        EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0644)) << c.golden;
        EXPECT_EQ(fs::status(file.parent_path()).permissions(), static_cast<fs::perms>(0755)) << c.golden;
    }
}

TEST_F(AutoStartFiles, EnablingTwiceLeavesOneIdenticalFileAndDisablingRemovesIt) {
    for (AutoStartKind kind : {AutoStartKind::LaunchAgent, AutoStartKind::XdgAutostart}) {
        ASSERT_TRUE(sys::installAutoStart(kind, home_, "/usr/bin/halvo-desktop"));
        fs::path file = sys::autoStartPath(kind, home_);
        std::string first = read(file);
        ASSERT_TRUE(sys::installAutoStart(kind, home_, "/usr/bin/halvo-desktop"));
        EXPECT_EQ(read(file), first);
        // Exactly one entry in the folder shows that the second install left no extra file beside
        // the first.
        EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

        EXPECT_TRUE(sys::removeAutoStart(kind, home_));
        EXPECT_FALSE(fs::exists(file));
        // Removing an entry that is not there is an error carrying the system's own text, not a
        // silent success.
        auto again = sys::removeAutoStart(kind, home_);
        ASSERT_FALSE(again);
        EXPECT_NE(again.error().message.find("No such file or directory"), std::string::npos) << again.error().message;
    }
}

TEST_F(AutoStartFiles, WriteFailuresAndUnwritablePathsAreReported) {
    // Library is a file, so LaunchAgents cannot be made and the write fails.
    std::ofstream(home_ / "Library") << "";
    EXPECT_FALSE(sys::installAutoStart(AutoStartKind::LaunchAgent, home_, "/usr/bin/halvo-desktop"));
    // A line break would end the Exec line early or corrupt the XML text.
    EXPECT_FALSE(sys::installAutoStart(AutoStartKind::XdgAutostart, home_, "/tmp/a\nb"));
    // The refused path must not leave a partial entry behind.
    EXPECT_FALSE(fs::exists(sys::autoStartPath(AutoStartKind::XdgAutostart, home_)));
}

TEST_F(AutoStartFiles, XdgEntryFollowsXdgConfigHome) {
    ::setenv("XDG_CONFIG_HOME", (home_ / "cfg").c_str(), 1);
    EXPECT_EQ(sys::autoStartPath(AutoStartKind::XdgAutostart, home_),
              home_ / "cfg" / "autostart" / "com.vantor.halvo-desktop.desktop");
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    // A relative value is ignored and the default under the home folder applies, as if the
    // variable were unset.
    EXPECT_EQ(sys::autoStartPath(AutoStartKind::XdgAutostart, home_),
              home_ / ".config" / "autostart" / "com.vantor.halvo-desktop.desktop");
}

TEST_F(AutoStartFiles, EnableAutoStartRegistersThisExecutable) {
    const char* saved = std::getenv("HOME");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    std::string savedHome = saved ? saved : "";
    ::setenv("HOME", home_.c_str(), 1);
    auto enabled = enableAutoStart();
    auto kind = sys::nativeAutoStartKind();
    // Read before the disable call, which deletes the file.
    std::string content = read(sys::autoStartPath(kind, home_));
    auto disabled = disableAutoStart();
    auto disabledAgain = disableAutoStart();
    ::setenv("HOME", savedHome.c_str(), 1);

    // Assertions wait until HOME is restored, since a failing ASSERT returns at once and would
    // leave it pointing at the temporary folder.
    ASSERT_TRUE(enabled) << enabled.error().message;
    auto self = currentExecutablePath();
    ASSERT_TRUE(self);
    EXPECT_TRUE(fs::path(*self).is_absolute());
    // The expected text is built from this test program's own path, because that is the executable
    // being registered.
    EXPECT_EQ(content, *sys::autoStartContent(kind, *self));
    EXPECT_TRUE(disabled);
    EXPECT_FALSE(disabledAgain);
}

}  // namespace
}  // namespace halvo
