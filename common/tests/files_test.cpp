/*
 * Checks folder creation, private folders and whole-file replacement on the real file system. The
 * fixture gives each test a fresh folder and a fixed umask, then restores the mask and deletes the
 * folder. Expected modes therefore do not depend on the mask of whoever runs the tests.
 */
#include "halvo/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace halvo {
namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this must be a writable array.
        char pattern[] = "/tmp/halvo-files.XXXXXX";
        root_ = ::mkdtemp(pattern);
        // The mask belongs to the whole process, so the old one is kept for TearDown to put back.
        savedMask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(savedMask_);
        fs::remove_all(root_);
    }
    static mode_t modeOf(const fs::path& path) {
        // Zeroed so that a failed stat reads as mode 0 and the comparison fails.
        struct stat st {};
        ::stat(path.c_str(), &st);
        // Keeps the sticky, setuid and setgid bits along with the permissions, so 01777 can be
        // told from 0777.
        return st.st_mode & 07777;
    }
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path root_;
    mode_t savedMask_ = 0;
};

TEST_F(Files, MakeFoldersGivesEachNewLevelTheModeAndLeavesExistingOnes) {
    fs::create_directory(root_ / "kept");
    ::chmod((root_ / "kept").c_str(), 0750);
    ASSERT_TRUE(makeFolders(root_ / "kept" / "a" / "b", 0700));
    EXPECT_EQ(modeOf(root_ / "kept"), 0750u);
    EXPECT_EQ(modeOf(root_ / "kept" / "a"), 0700u);
    EXPECT_EQ(modeOf(root_ / "kept" / "a" / "b"), 0700u);
    EXPECT_TRUE(makeFolders(root_ / "kept" / "a", 0755)) << "an existing folder is fine";

    // The temporary stream closes at the end of the statement, so the file is there when the next
    // calls run into it.
    std::ofstream(root_ / "file") << "x";
    EXPECT_FALSE(makeFolders(root_ / "file", 0755));
    EXPECT_FALSE(makeFolders(root_ / "file" / "below", 0755));
}

TEST_F(Files, APrivateFolderIsClosedAgainWhateverModeItHad) {
    fs::create_directory(root_ / "wide");
    ::chmod((root_ / "wide").c_str(), 0755);
    ASSERT_TRUE(makePrivateFolder(root_ / "wide"));
    EXPECT_EQ(modeOf(root_ / "wide"), 0700u);
    ASSERT_TRUE(makePrivateFolder(root_ / "new" / "data"));
    EXPECT_EQ(modeOf(root_ / "new" / "data"), 0700u);

    fs::create_directory(root_ / "shared");
    ::chmod((root_ / "shared").c_str(), 01777);
    EXPECT_FALSE(makePrivateFolder(root_ / "shared")) << "a shared folder like /tmp is not taken over";
    // A refusal must also leave the folder's mode as it was.
    EXPECT_EQ(modeOf(root_ / "shared"), 01777u);
}

TEST_F(Files, WriteReplacesTheFileWholeAndLeavesNoTemporaryBehind) {
    fs::path file = root_ / "window.json";
    ASSERT_TRUE(writeFileReplacing(file, "first, and longer", 0644));
    // The second text is shorter, so a leftover tail of the first would show.
    ASSERT_TRUE(writeFileReplacing(file, "second", 0644));
    EXPECT_EQ(read(file), "second");
    EXPECT_EQ(modeOf(file), 0644u);
    // Only window.json may remain; a forgotten temporary would make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator{}), 1);

    // A link at the name is replaced, never written through.
    fs::path elsewhere = root_ / "elsewhere";
    std::ofstream(elsewhere) << "untouched";
    fs::create_symlink(elsewhere, root_ / "link");
    ASSERT_TRUE(writeFileReplacing(root_ / "link", "new", 0600));
    EXPECT_EQ(read(elsewhere), "untouched");
    EXPECT_FALSE(fs::is_symlink(root_ / "link"));

    // The parent folder is not created on demand; its absence is reported as NotFound.
    auto missing = writeFileReplacing(root_ / "no-folder" / "x", "y", 0644);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(ErrorCode::NotFound));
}

}  // namespace
}  // namespace halvo
