/*
 * Checks that window geometry survives a round trip through its JSON file and that unusable
 * content reads back as nothing. The tests share a fixture that gives each of them an empty folder
 * under the temporary directory. They load and save through explicit paths there, except the last
 * one, which points HOME at the folder to reach the functions that use the default path.
 */
#include "window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace halvo {
namespace {

namespace fs = std::filesystem;

class WindowStateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart. Tests within one process share the
        // path, so it is emptied before and after each.
        home_ = fs::temp_directory_path() / ("halvo-window-" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_);
    }
    void TearDown() override { fs::remove_all(home_); }

    // Reads raw bytes, so the JSON comparisons below are exact; a missing file gives an empty
    // string.
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path home_;
};

// Both sides must be at least 200, and one bad field discards the whole record, so a good position
// is not kept beside a bad size. 4294967296 is 2 to the power 32, too large for a 32-bit int.
TEST_F(WindowStateFiles, LoadTakesUsableGeometryAndRejectsTheRestWhole) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file
        std::optional<WindowState> expected;
    };
    const Case cases[] = {
        {"200 by 200 is used", R"({"x":10,"y":20,"width":200,"height":200})", WindowState{10, 20, 200, 200}},
        {"199 by 900 is rejected, position included", R"({"x":10,"y":20,"width":199,"height":900})", std::nullopt},
        {"900 by 199 is rejected", R"({"x":10,"y":20,"width":900,"height":199})", std::nullopt},
        {"a negative position is kept", R"({"x":-1600,"y":-40,"width":1400,"height":900})",
         WindowState{-1600, -40, 1400, 900}},
        {"missing keys stay 0, other keys are ignored", R"({"width":1024,"height":700,"maximized":true})",
         WindowState{0, 0, 1024, 700}},
        {"four zeros from a closed window", R"({"x":0,"y":0,"width":0,"height":0})", std::nullopt},
        {"missing file", std::nullopt, std::nullopt},
        {"not JSON", "x=1 y=2", std::nullopt},
        {"empty file", "", std::nullopt},
        {"a number that is not an int", R"({"x":1.5,"y":0,"width":800,"height":800})", std::nullopt},
        {"out of int range", R"({"x":0,"y":0,"width":4294967296,"height":800})", std::nullopt},
        {"not an object", "[800,800]", std::nullopt},
    };
    for (const auto& c : cases) {
        fs::path file = home_ / "window.json";
        // The cases share one path; without this the missing-file case would read the previous
        // content.
        fs::remove(file);
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the load.
        if (c.content) std::ofstream(file) << *c.content;
        auto loaded = loadWindowStateFrom(file);
        ASSERT_EQ(loaded.has_value(), c.expected.has_value()) << c.name;
        if (loaded) {
            EXPECT_EQ(loaded->x, c.expected->x) << c.name;
            EXPECT_EQ(loaded->y, c.expected->y) << c.name;
            EXPECT_EQ(loaded->width, c.expected->width) << c.name;
            EXPECT_EQ(loaded->height, c.expected->height) << c.name;
        }
    }
}

TEST_F(WindowStateFiles, SaveCreatesTheFolderAndWritesCompactJson) {
    fs::path file = home_ / ".config" / "halvo" / "window.json";
    // The expected modes depend on the umask: 0777 less 022 is 0755, and 0666 less 022 is 0644. It
    // is process-wide, so it is put back right after the save.
    mode_t old = ::umask(022);
    saveWindowStateTo({-300, 25, 1280, 800}, file);
    ::umask(old);

    EXPECT_EQ(read(file), R"({"x":-300,"y":25,"width":1280,"height":800})");
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0644));
    auto loaded = loadWindowStateFrom(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->x, -300);

    // A closed window saves four zeros, whole, over the earlier geometry; the next start uses the defaults.
    saveWindowStateTo({}, file);
    EXPECT_EQ(read(file), R"({"x":0,"y":0,"width":0,"height":0})");
    EXPECT_FALSE(loadWindowStateFrom(file));
    // One entry in the folder means the two saves left no other file beside window.json.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(WindowStateFiles, SaveFailureIsIgnored) {
    // .config is a file here, so the folder cannot be made.
    std::ofstream(home_ / ".config") << "";
    // The call must return normally, with no exception, and leave the blocking file in place.
    saveWindowStateTo({0, 0, 800, 800}, home_ / ".config" / "halvo" / "window.json");
    EXPECT_TRUE(fs::is_regular_file(home_ / ".config"));
}

TEST_F(WindowStateFiles, DefaultPathIsUnderHome) {
    const char* saved = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string savedHome = saved ? saved : "";
    ::setenv("HOME", home_.c_str(), 1);
    EXPECT_EQ(windowStatePath(), home_ / ".config" / "halvo" / "window.json");
    saveWindowState({5, 6, 700, 700});
    // Loads while HOME still points at the test folder. The ASSERT comes after HOME is restored,
    // since a failure returns at once and would skip that.
    auto loaded = loadWindowState();
    ::setenv("HOME", savedHome.c_str(), 1);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->y, 6);
}

}  // namespace
}  // namespace halvo
