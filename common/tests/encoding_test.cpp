/*
 * Pins the text encodings, hashes, random tokens and MIME lookup to expected values. The base64
 * and hex tests check both directions and add malformed inputs that decoding must refuse. The
 * escape tests compare whole strings, so a change in letter case or in the form of an entity shows
 * up as well. Token tests also lean on base64UrlDecode to check the alphabet.
 */
#include "halvo/encoding.h"

#include <gtest/gtest.h>

#include <set>

#include "halvo/crypto.h"
#include "halvo/mime.h"

namespace halvo {
namespace {

TEST(Encoding, Base64MatchesTheStandardVectorsBothWays) {
    // The last pair reaches the two symbols that differ between alphabets: fb ff splits into 62,
    // 63 and 60, which gives "+/8" and one pad.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(plain), encoded);
        EXPECT_EQ(base64Decode(encoded), plain);
    }
    // "Zh==" is refused for its spare bits: Z and h are 011001 and 100001, so after the byte for
    // "f" the bits 0001 remain, where "Zg==" leaves 0000.
    for (const char* broken : {"Zg=", "Zg", "Z===", "Zh==", "Zm9v!A==", "-_8=", "Zg==Zg==", "===="})
        EXPECT_FALSE(base64Decode(broken)) << broken;
}

TEST(Encoding, Base64UrlHasOneSpellingPerValue) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}, {"\xfb\xff\xbf", "-_-_"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64UrlEncode(plain), encoded);
        EXPECT_EQ(base64UrlDecode(encoded), plain);
    }
    // Padding, the other alphabet, a dangling character and bits below the last byte.
    for (const char* broken : {"Zg==", "+/8", "Zm9vY", "Zh", "Zm9", "a b"})
        EXPECT_FALSE(base64UrlDecode(broken)) << broken;
}

TEST(Encoding, HexRoundTripsAndRejectsBrokenText) {
    // The explicit length is needed because the text begins with a zero byte, which would
    // otherwise end it at once.
    EXPECT_EQ(hexEncode(std::string("\x00\x7f\xff", 3)), "007fff");
    EXPECT_EQ(hexDecode("007FfF"), std::string("\x00\x7f\xff", 3));
    // An odd number of digits cannot form whole bytes.
    EXPECT_FALSE(hexDecode("abc"));
    EXPECT_FALSE(hexDecode("zz"));
    EXPECT_EQ(hexDigitValue('F'), 15);
    EXPECT_EQ(hexDigitValue('g'), -1);
}

TEST(Encoding, QueryEscapeKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(queryEscape("aZ09-_.~"), "aZ09-_.~");
    // A space turns into "+", so a literal plus has to become %2B to stay distinct.
    EXPECT_EQ(queryEscape("a+b/c=d e&f?#%"), "a%2Bb%2Fc%3Dd+e%26f%3F%23%25");
    EXPECT_EQ(queryEscape("é"), "%C3%A9");
    // Pairs keep the order given, with scope ahead of redirect_uri; only names and values are
    // escaped, not the separators.
    EXPECT_EQ(formEncode({{"scope", "openid profile"}, {"redirect_uri", "http://127.0.0.1:1/cb"}}),
              "scope=openid+profile&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcb");
}

TEST(Encoding, MarkupEscapesCoverMarkupAndQuotes) {
    // Quotes become numeric references in HTML but the named &quot; and &apos; in XML.
    EXPECT_EQ(htmlEscape(R"(<a href="x">'&'</a>)"), "&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(xmlEscape(R"(<a href="x">'&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;");
}

TEST(Crypto, Sha256AndPkceChallengeMatchPublishedVectors) {
    EXPECT_EQ(hexEncode(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Crypto, RandomTokensHaveTheRightLengthAlphabetAndDiffer) {
    // Unpadded base64url carries 6 bits a character, rounded up: 64 bytes are 512 bits, so 86
    // characters; 32 bytes give 43 and 16 give 22.
    for (auto [bytes, length] : {std::pair{64u, 86u}, std::pair{32u, 43u}, std::pair{16u, 22u}}) {
        std::set<std::string> seen;
        for (int i = 0; i < 50; ++i) {
            auto s = randomToken(bytes);
            ASSERT_TRUE(s);
            ASSERT_EQ(s->size(), length);
            EXPECT_TRUE(base64UrlDecode(*s));
            seen.insert(*s);
        }
        EXPECT_EQ(seen.size(), 50u);
    }
    // Asking for no bytes succeeds with an empty string instead of failing.
    EXPECT_EQ(randomBytes(0), std::string());
}

TEST(MimeType, ByExtension) {
    // Covers a match in upper case, a dot that belongs to a folder, and an extension the table
    // lacks.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a/index.html", "text/html; charset=utf-8"},
        {"x.CSS", "text/css; charset=utf-8"},
        {"icon.png", "image/png"},
        {"font.woff2", "font/woff2"},
        {"site.webmanifest", "application/manifest+json"},
        {"data.json", "application/json"},
        {"noext", "application/octet-stream"},
        {"dir.d/noext", "application/octet-stream"},
        {"x.unknown", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(mimeTypeFor(path), type) << path;
}

}  // namespace
}  // namespace halvo
