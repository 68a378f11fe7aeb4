/*
 * Holds two keychain adapters to one contract and then looks at how the macOS one talks to its
 * command. The contract tests run once per Adapter value, on an item that SetUp removes beforehand
 * and TearDown afterwards. The SecurityKeychain tests read back the arguments and the input that
 * FakeSecurity recorded.
 */
#include "system/keychain.h"

#include <gtest/gtest.h>

#include <memory>

#include "fixtures/signon_keychain.h"
#include "system/keychain_linux.h"
#include "system/keychain_macos.h"

namespace halvo {
namespace {

using testing::FakeSecurity;
using testing::testAccount;
using testing::testService;

// The same contract, over the macOS adapter (against the fake tool) and the
// Linux adapter (against the session's real Secret Service).
enum class Adapter { security, secretTool };

class KeychainContract : public ::testing::TestWithParam<Adapter> {
protected:
    void SetUp() override {
        if (GetParam() == Adapter::secretTool) {
            SKIP_WITHOUT_SECRET_SERVICE();
            keychain_ = std::make_unique<sys::SecretToolKeychain>();
        } else {
            fake_ = std::make_unique<FakeSecurity>();
            keychain_ = std::make_unique<sys::SecurityKeychain>();
        }
        (void)keychain_->remove(service_, account_);
    }
    void TearDown() override {
        if (keychain_) (void)keychain_->remove(service_, account_);
    }

    std::unique_ptr<FakeSecurity> fake_;
    // Null until SetUp creates it, and still null in TearDown if SetUp ended early.
    std::unique_ptr<sys::Keychain> keychain_;
    std::string service_ = testService();
    std::string account_ = testAccount();
};

TEST_P(KeychainContract, WritesReplacesReadsAndRemovesOneItem) {
    auto missing = keychain_->read(service_, account_);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(ErrorCode::NotFound)) << missing.error().message;

    ASSERT_TRUE(keychain_->write(service_, account_, "first value"));
    // The quotes and the backslash would end or alter a quoted argument if they were not escaped
    // on the way.
    ASSERT_TRUE(keychain_->write(service_, account_, R"(second "quoted" \ value+/=)"));
    auto stored = keychain_->read(service_, account_);
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_EQ(*stored, R"(second "quoted" \ value+/=)");

    ASSERT_TRUE(keychain_->remove(service_, account_));
    EXPECT_FALSE(keychain_->read(service_, account_));
    // A second removal is NotFound, so callers can tell it from a real removal.
    auto again = keychain_->remove(service_, account_);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is(ErrorCode::NotFound));
}

TEST_P(KeychainContract, RefusesAnOversizedValueAndKeepsTheOldItem) {
    ASSERT_TRUE(keychain_->write(service_, account_, "kept"));
    // The limit covers the whole request line, not just the value. If it were 100 and the line
    // with an empty value took 60, 40 letters would fit exactly; an "a" needs no escaping, so each
    // one adds a single byte.
    std::string fits(sys::kMaxStoreRequestBytes - sys::storeRequestLine(service_, account_, "").size(), 'a');
    ASSERT_TRUE(keychain_->write(service_, account_, fits));
    // Puts the short value back, so the final read can tell the old item from a shortened write.
    ASSERT_TRUE(keychain_->write(service_, account_, "kept"));

    auto refused = keychain_->write(service_, account_, fits + "a");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("too long"), std::string::npos) << refused.error().message;
    // The request is a single line, so a line break in the value would end it early.
    EXPECT_FALSE(keychain_->write(service_, account_, "line\nbreak"));
    EXPECT_EQ(keychain_->read(service_, account_).value_or(""), "kept");
}

INSTANTIATE_TEST_SUITE_P(Adapters, KeychainContract, ::testing::Values(Adapter::security, Adapter::secretTool),
                         [](const auto& info) { return info.param == Adapter::security ? "Security" : "SecretTool"; });

TEST(SecurityKeychain, PassesTheSecretOnStandardInputOnly) {
    FakeSecurity fake;
    sys::SecurityKeychain keychain;
    const std::string secret = "halvo-base64-data:c2VjcmV0LXRva2VuLTQy";
    ASSERT_TRUE(keychain.write("svc", "acct", secret));
    ASSERT_EQ(keychain.read("svc", "acct").value_or(""), secret);
    ASSERT_TRUE(keychain.remove("svc", "acct"));

    // The log has one argument per line and "--" after each command. The write shows up as -i
    // alone, because its command arrives on standard input.
    EXPECT_EQ(fake.args(),
              "-i\n--\n"
              "find-generic-password\n-s\nsvc\n-a\nacct\n-w\n--\n"
              "delete-generic-password\n-s\nsvc\n-a\nacct\n--\n");
    // Looks for just a piece of the secret, so a partial leak into the arguments is caught as
    // well.
    EXPECT_EQ(fake.args().find("c2VjcmV0"), std::string::npos);
    EXPECT_EQ(fake.input(), "add-generic-password -U -s \"svc\" -a \"acct\" -w \"" + secret + "\"\n");
}

TEST(SecurityKeychain, RefusedWriteStartsNoCommand) {
    FakeSecurity fake;
    sys::SecurityKeychain keychain;
    // The value alone fills the limit, so the command around it takes the line over.
    EXPECT_FALSE(keychain.write("svc", "acct", std::string(sys::kMaxStoreRequestBytes, 'x')));
    // An empty log shows that the size was checked before any process was started.
    EXPECT_EQ(fake.args(), "");
}

}  // namespace
}  // namespace halvo
