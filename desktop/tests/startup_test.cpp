/*
 * Tests how the desktop shell reads its arguments and environment into options, and how it
 * prepares the page's configuration script and content security policy. The option tests set
 * variables through a scoped helper and then call parseOptions, which reads the process
 * environment, so the values must be in place before each call. That environment is shared by the
 * whole process, so the helper undoes its changes before the next case or test begins. The page
 * tests are plain string checks, with the policy computed from the document text, and the last one
 * ties the two together by showing that injection changes the policy.
 */
#include "startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "halvo/crypto.h"
#include "halvo/encoding.h"
#include "page_policy.h"

namespace halvo {
namespace {

// Sets or clears environment variables for one test and puts them back after.
class Environment {
public:
    // A null value unsets the variable. The old value is copied into a string first, because
    // setenv may invalidate the pointer getenv returned. The name is kept only as a pointer, so it
    // must outlive this object, as a string literal does.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Undoes the changes newest first, so a name set more than once ends at its original value.
    // After "0", then "port", the saved entries are the original and "0"; going backwards writes
    // "0" and then the original.
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            it->second ? ::setenv(it->first, it->second->c_str(), 1) : ::unsetenv(it->first);
    }

private:
    // An empty optional means the variable was not set, which differs from being set to an empty
    // string.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(ShellOptions, DataFolderAndAutomation) {
    struct Case {
        std::vector<const char*> args;
        const char* dataEnvironment;
        const char* xdgData;
        std::string dataDir;
        std::string cacheDir;
        platform::Automation automation;
    };
    // Precedence runs from the flag through HALVO_DATA_DIR and XDG_DATA_HOME to HOME. A relative
    // XDG_DATA_HOME is ignored. A folder named by the flag or HALVO_DATA_DIR also holds the cache,
    // so /env/dir gives /env/dir/cache, while XDG_DATA_HOME moves only the data.
    const Case cases[] = {
        {{}, nullptr, nullptr, "/home/u/.local/share/halvo", "/home/u/.cache/halvo", platform::Automation::Off},
        {{}, nullptr, "/xdg/data", "/xdg/data/halvo", "/home/u/.cache/halvo", platform::Automation::Off},
        {{}, nullptr, "relative/data", "/home/u/.local/share/halvo", "/home/u/.cache/halvo", platform::Automation::Off},
        {{}, "/env/dir", "/xdg/data", "/env/dir", "/env/dir/cache", platform::Automation::Off},
        {{"--data-dir", "/flag/dir"}, "/env/dir", nullptr, "/flag/dir", "/flag/dir/cache", platform::Automation::Off},
        {{"--data-dir=/flag/dir", "--automation"},
         nullptr,
         nullptr,
         "/flag/dir",
         "/flag/dir/cache",
         platform::Automation::On},
    };
    for (const auto& c : cases) {
        Environment environment;
        environment.set("HOME", "/home/u");
        // Cleared so that a value on the machine running the tests cannot change the expected
        // /home/u/.cache/halvo.
        environment.set("XDG_CACHE_HOME", nullptr);
        environment.set("HALVO_DATA_DIR", c.dataEnvironment);
        environment.set("XDG_DATA_HOME", c.xdgData);
        std::vector<const char*> argv = {"halvo-desktop"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto options = parseOptions(static_cast<int>(argv.size()), argv.data());
        // Must stop the test on failure, since the next lines dereference the result.
        ASSERT_TRUE(options) << options.error().message;
        EXPECT_EQ(options->dataDir, c.dataDir);
        EXPECT_EQ(options->cacheDir, c.cacheDir);
        EXPECT_EQ(options->automation, c.automation);
    }
}

TEST(ShellOptions, RejectsWhatItDoesNotKnow) {
    // In turn: a flag without its value, an empty value, a near miss of --automation, and a
    // positional argument.
    const std::vector<std::vector<const char*>> cases = {
        {"halvo-desktop", "--data-dir"},
        {"halvo-desktop", "--data-dir="},
        {"halvo-desktop", "--automatic"},
        {"halvo-desktop", "file.txt"},
    };
    for (const auto& argv : cases) {
        auto options = parseOptions(static_cast<int>(argv.size()), argv.data());
        EXPECT_FALSE(options) << argv.back();
    }
}

TEST(ShellOptions, TestSettingsAreReadOnlyUnderAutomation) {
    Environment environment;
    environment.set("HALVO_TEST_LOOPBACK_PORT", "0");
    environment.set("HALVO_TEST_WATCH_INTERVAL_MS", "200");
    const char* plain[] = {"halvo-desktop"};
    // Both variables are set here, yet the built-in defaults must win because the flag is absent.
    auto user = parseOptions(1, plain);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->loopbackPort, kLoopbackPort);
    EXPECT_EQ(user->watchInterval, kWatcherPollInterval);

    const char* automated[] = {"halvo-desktop", "--automation"};
    auto test = parseOptions(2, automated);
    ASSERT_TRUE(test);
    EXPECT_EQ(test->loopbackPort, 0);
    EXPECT_EQ(test->watchInterval, std::chrono::milliseconds(200));

    // Not a number, above the highest port 65535, negative, and digits with a trailing letter.
    // Under automation a bad value fails the parse instead of falling back to the default.
    for (const char* bad : {"port", "70000", "-1", "1x"}) {
        environment.set("HALVO_TEST_LOOPBACK_PORT", bad);
        EXPECT_FALSE(parseOptions(2, automated)) << bad;
    }
}

TEST(ShellOptions, DemoConnectionNeedsBothValues) {
    const std::vector<const char*> args = {"halvo-desktop"};
    struct Case {
        const char* url;
        const char* token;
        bool expected;
    };
    // An empty URL counts as missing. An incomplete pair still parses; it just yields no
    // connection.
    for (const Case& c : {Case{"http://127.0.0.1:8080", "t", true}, Case{"http://127.0.0.1:8080", nullptr, false},
                          Case{nullptr, "t", false}, Case{"", "t", false}}) {
        Environment env;
        env.set("HALVO_DEMO_API_URL", c.url);
        env.set("HALVO_DEMO_TOKEN", c.token);
        auto options = parseOptions(static_cast<int>(args.size()), args.data());
        ASSERT_TRUE(options);
        EXPECT_EQ(options->demoConnection.has_value(), c.expected) << (c.url ? c.url : "(none)");
        if (c.expected) {
            EXPECT_EQ(options->demoConnection->token, "t");
        }
        // Checked for the rejected pairs too: with an empty URL the token is still removed from
        // the environment, though no connection uses it.
        EXPECT_EQ(std::getenv("HALVO_DEMO_TOKEN"), nullptr) << "no child process inherits the token";
    }
}

TEST(InjectConfiguration, SetsTheGlobalWithoutLettingAValueEndTheScript) {
    const std::string page = "<body><script>window.__HALVO_CONFIG__ = {};</script></body>";
    std::string out = injectConfiguration(page, {"http://h:1/</script><b>", "a&b", true});
    EXPECT_EQ(out,
              "<body><script>window.__HALVO_CONFIG__ = "
              "{\"apiUrl\":\"http://h:1/\\u003c/script\\u003e\\u003cb\\u003e\",\"token\":\"a\\u0026b\"};"
              "</script></body>");
    // Without the placeholder assignment there is nothing to replace, so the page comes back
    // unchanged.
    EXPECT_EQ(injectConfiguration("<p>no global</p>", {"u", "t", true}), "<p>no global</p>");
    // Text from the environment need not be UTF-8; it is replaced, never a reason to fail the start.
    EXPECT_NE(injectConfiguration(page, {"http://h:1/\xff", "t", true}).find("\\ufffd"), std::string::npos);
}

TEST(ContentSecurityPolicy, AllowsTheDocumentsOwnInlineScriptsByHashAndNoFrames) {
    const std::string document =
        "<head><script type=\"module\" src=\"/assets/a.js\"></script></head>"
        "<body><script>window.__HALVO_CONFIG__ = {};</script></body>";
    std::string policy = contentSecurityPolicy(document);
    // The hash covers exactly the text between the script tags, so a single changed space would
    // give another value and the browser would refuse the script.
    std::string hash = "'sha256-" + base64Encode(sha256("window.__HALVO_CONFIG__ = {};")) + "'";
    // The closing semicolon matters: it shows that the directive ends after one hash, so the
    // script loaded by src adds none and is covered by 'self'.
    EXPECT_NE(policy.find("script-src 'self' " + hash + ";"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    for (const char* directive :
         {"default-src 'none'", "connect-src 'self' http: https:", "frame-src 'none'", "frame-ancestors 'none'",
          "object-src 'none'", "form-action 'none'", "worker-src 'self'"})
        EXPECT_NE(policy.find(directive), std::string::npos) << directive;
    // The policy therefore has to be computed after injection; one made from the original document
    // would block the injected script.
    EXPECT_NE(contentSecurityPolicy(injectConfiguration(document, {"http://h:1", "t", true})), policy)
        << "the injected document has a script of its own";
}

}  // namespace
}  // namespace halvo
