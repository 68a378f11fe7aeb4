/*
 * Checks how a saved connection is turned into keychain text and back, first on plain strings and
 * then through ConfigStore. The StoredConfig tests call the encoder and decoder directly. The
 * fixture tests run once per Adapter value: SetUp builds the keychain, hands it to the store and
 * clears the test item, and the bodies then compare what the store loads with what the keychain
 * itself holds.
 */
#include "config_store.h"

#include <gtest/gtest.h>

#include <memory>

#include "fixtures/signon_keychain.h"
#include "halvo/encoding.h"
#include "system/keychain_linux.h"
#include "system/keychain_macos.h"

namespace halvo {
namespace {

struct DecodeCase {
    const char* name;
    std::string data;
    std::optional<HalvoConfig> expected;
};

TEST(StoredConfig, DecodesEveryStoredForm) {
    const std::string json = R"({"apiUrl":"https://halvo.lan","token":"t+/=","isDesktop":true})";
    const HalvoConfig full{"https://halvo.lan", "t+/=", true};
    // A marker commits the decoder to that encoding: the broken base64 has three characters and no
    // padding, the broken hex an odd number of digits, and both give nothing instead of falling
    // back to plain JSON.
    const std::vector<DecodeCase> cases = {
        {"base64 marker", std::string(kBase64Marker) + base64Encode(json), full},
        {"hex marker", std::string(kHexMarker) + hexEncode(json), full},
        {"hex marker, upper case", std::string(kHexMarker) + "7B2261706955726C223A2278227D",
         HalvoConfig{"x", "", true}},
        {"plain JSON", json, full},
        {"surrounding white space", "\n  " + std::string(kBase64Marker) + base64Encode(json) + " \n", full},
        {"isDesktop false is handed out true", R"({"apiUrl":"u","token":"t","isDesktop":false})",
         HalvoConfig{"u", "t", true}},
        {"missing keys stay empty", "{}", HalvoConfig{"", "", true}},
        {"null reads as missing", R"({"apiUrl":null,"token":null})", HalvoConfig{"", "", true}},
        {"not JSON", "definitely not json", std::nullopt},
        {"empty", "", std::nullopt},
        {"JSON but not an object", R"(["u","t"])", std::nullopt},
        {"wrong type", R"({"apiUrl":42})", std::nullopt},
        {"marker with broken base64", std::string(kBase64Marker) + "e30", std::nullopt},
        {"marker with broken hex", std::string(kHexMarker) + "7b2", std::nullopt},
        {"marker of JSON that is not an object", std::string(kBase64Marker) + base64Encode("\"text\""), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = decodeStoredConfig(c.data);
        // Has to be an ASSERT: past this point both optionals are either full or empty, so the
        // skip below also protects the reads through c.expected.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->apiUrl, c.expected->apiUrl);
        EXPECT_EQ(got->token, c.expected->token);
        EXPECT_TRUE(got->isDesktop);
    }
}

TEST(StoredConfig, EncodesCompactJsonInRecordOrderBehindTheMarker) {
    // The other checks use these same constants and would still pass if a marker changed, so the
    // lengths are pinned on their own.
    ASSERT_EQ(kBase64Marker.size(), 18u);
    ASSERT_EQ(kHexMarker.size(), 19u);
    auto encoded = encodeStoredConfig({"https://h", "tok", true});
    ASSERT_TRUE(encoded.starts_with(kBase64Marker));
    // Compares the decoded text itself, not parsed JSON, because key order and the absence of
    // spaces are part of what is checked.
    EXPECT_EQ(base64Decode(encoded.substr(kBase64Marker.size())).value_or(""),
              R"({"apiUrl":"https://h","token":"tok","isDesktop":true})");

    // An empty token drops its key altogether instead of storing an empty string.
    auto noToken = encodeStoredConfig({"https://h", "", true});
    EXPECT_EQ(base64Decode(noToken.substr(kBase64Marker.size())).value_or(""),
              R"({"apiUrl":"https://h","isDesktop":true})");
}

enum class Adapter { security, secretTool };

// The store over both adapters: the fake macOS tool and the real Secret Service.
class ConfigStoreOverKeychain : public ::testing::TestWithParam<Adapter> {
protected:
    void SetUp() override {
        if (GetParam() == Adapter::secretTool) {
            SKIP_WITHOUT_SECRET_SERVICE();
            keychain_ = std::make_unique<sys::SecretToolKeychain>();
        } else {
            fake_ = std::make_unique<testing::FakeSecurity>();
            keychain_ = std::make_unique<sys::SecurityKeychain>();
        }
        // The test item is removed first so that each test starts without one; the result is
        // ignored because removing an absent item is an error.
        store_ = std::make_unique<ConfigStore>(*keychain_, service_, account_);
        (void)keychain_->remove(service_, account_);
    }
    void TearDown() override {
        // keychain_ is still null if SetUp ended before creating one.
        if (keychain_) (void)keychain_->remove(service_, account_);
    }

    // Members are destroyed in reverse order, so the store goes before the keychain it was given,
    // and the keychain before the fake tool.
    std::unique_ptr<testing::FakeSecurity> fake_;
    std::unique_ptr<sys::Keychain> keychain_;
    std::unique_ptr<ConfigStore> store_;
    std::string service_ = testing::testService();
    std::string account_ = testing::testAccount();
};

TEST_P(ConfigStoreOverKeychain, SaveReplacesLoadReadsClearRemoves) {
    EXPECT_FALSE(store_->load());
    // Clearing an empty store is reported as an error, not passed over as success.
    auto clearNothing = store_->clear();
    ASSERT_FALSE(clearNothing);
    EXPECT_EQ(clearNothing.error().message, "no stored connection to clear");

    ASSERT_TRUE(store_->save("https://first.lan", "first-token"));
    // The trailing slash and the +, / and = must come back exactly as they were saved.
    ASSERT_TRUE(store_->save("https://second.lan/", "second+token/=="));
    auto loaded = store_->load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->apiUrl, "https://second.lan/");
    EXPECT_EQ(loaded->token, "second+token/==");
    EXPECT_TRUE(loaded->isDesktop);
    // Reads past the store, since load() also accepts plain JSON and would not show that the
    // marked form was written.
    EXPECT_TRUE(keychain_->read(service_, account_).value_or("").starts_with(kBase64Marker));

    ASSERT_TRUE(store_->clear());
    EXPECT_FALSE(store_->load());
}

TEST_P(ConfigStoreOverKeychain, EmptyTokenIsLeftOutAndLoadsEmpty) {
    ASSERT_TRUE(store_->save("https://h", ""));
    auto raw = keychain_->read(service_, account_);
    ASSERT_TRUE(raw);
    EXPECT_EQ(base64Decode(raw->substr(kBase64Marker.size())).value_or(""),
              R"({"apiUrl":"https://h","isDesktop":true})");
    auto loaded = store_->load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->token, "");
}

TEST_P(ConfigStoreOverKeychain, ItemsWrittenByHandAreReadOrIgnored) {
    // Written straight to the keychain, so the store meets text it did not encode itself.
    ASSERT_TRUE(keychain_->write(service_, account_, R"({"apiUrl":"https://h","token":"t","isDesktop":false})"));
    auto loaded = store_->load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isDesktop);

    ASSERT_TRUE(keychain_->write(service_, account_, "not json at all"));
    EXPECT_FALSE(store_->load());
}

TEST_P(ConfigStoreOverKeychain, TokenTooLongIsRefusedAndTheOldItemStays) {
    ASSERT_TRUE(store_->save("https://kept.lan", "kept-token"));
    // With this address the JSON has 3056 characters, which become 4076 in base64 and 4094 with
    // the marker, before the rest of the keychain request is added.
    auto refused = store_->save("https://new.lan", std::string(3000, 't'));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("too long"), std::string::npos);
    auto loaded = store_->load();
    ASSERT_TRUE(loaded);
    // Both fields are checked, so a refused save may not leave the new address beside the old
    // token.
    EXPECT_EQ(loaded->apiUrl, "https://kept.lan");
    EXPECT_EQ(loaded->token, "kept-token");
}

INSTANTIATE_TEST_SUITE_P(Adapters, ConfigStoreOverKeychain, ::testing::Values(Adapter::security, Adapter::secretTool),
                         [](const auto& info) { return info.param == Adapter::security ? "Security" : "SecretTool"; });

}  // namespace
}  // namespace halvo
