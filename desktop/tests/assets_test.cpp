/*
 * Checks the embedded asset lookup against a small in-memory tree, and the tray icon by reading
 * its PNG header. The lookup tests first open a folder of the tree, then resolve URL paths inside
 * it to bytes and a MIME type.
 */
#include "assets.h"

#include <gtest/gtest.h>

#include <array>

namespace halvo {
namespace {

// The last entry lies outside the opened folder, so a lookup that escapes it would have something
// to find.
constexpr std::array<EmbeddedFile, 4> kTree = {{
    {"frontend/dist/index.html", "<!doctype html>"},
    {"frontend/dist/assets/index-abc.js", "console.log(1)"},
    {"frontend/dist/favicon.svg", "<svg/>"},
    {"frontend/other.txt", "outside"},
}};

TEST(AssetTree, OpenFailsForAFolderWithoutFiles) {
    EXPECT_TRUE(AssetTree::open(kTree, "frontend/dist"));
    EXPECT_TRUE(AssetTree::open(kTree, "frontend/dist/"));
    // "frontend/dis" is a text prefix of stored paths but not a folder, so a plain prefix match
    // would wrongly succeed.
    auto missing = AssetTree::open(kTree, "frontend/dis");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("frontend/dis"), std::string::npos);
    EXPECT_FALSE(AssetTree::open({}, "frontend/dist"));
}

TEST(AssetTree, FindsByUrlPath) {
    auto assets = AssetTree::open(kTree, "frontend/dist");
    ASSERT_TRUE(assets);
    struct Case {
        std::string_view path;
        std::optional<std::string_view> bytes;
        std::string_view mimeType;
    };
    // The root and the empty path give the index page, and a query is ignored. A path with ".."
    // finds nothing, even where it would resolve to an existing file.
    const Case cases[] = {
        {"/", "<!doctype html>", "text/html; charset=utf-8"},
        {"", "<!doctype html>", "text/html; charset=utf-8"},
        {"/index.html", "<!doctype html>", "text/html; charset=utf-8"},
        {"/?desktop=1", "<!doctype html>", "text/html; charset=utf-8"},
        {"/assets/index-abc.js", "console.log(1)", "text/javascript; charset=utf-8"},
        {"/favicon.svg?v=2", "<svg/>", "image/svg+xml"},
        {"/assets", std::nullopt, ""},
        {"/missing.png", std::nullopt, ""},
        {"/../other.txt", std::nullopt, ""},
        {"/assets/../favicon.svg", std::nullopt, ""},
        {"/__halvo/bridge.js", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto found = assets->find(c.path);
        ASSERT_EQ(found.has_value(), c.bytes.has_value());
        if (!found) continue;
        EXPECT_EQ(found->bytes, *c.bytes);
        EXPECT_EQ(found->mimeType, c.mimeType);
    }
}

TEST(TrayIcon, IsA64By64RgbaPng) {
    std::string_view png = iconPng();
    // 33 bytes cover the 8-byte signature and the 25-byte IHDR chunk, so the reads below stay in
    // range.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    // PNG integers are big-endian: 00 00 00 40 gives 64. The unsigned char cast prevents sign
    // extension where char is signed.
    auto be32 = [&](size_t at) {
        return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
               (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
               unsigned(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(16), 64u);
    EXPECT_EQ(be32(20), 64u);
    EXPECT_EQ(static_cast<unsigned char>(png[24]), 8);  // bit depth
    EXPECT_EQ(static_cast<unsigned char>(png[25]), 6);  // colour type RGBA
}

}  // namespace
}  // namespace halvo
