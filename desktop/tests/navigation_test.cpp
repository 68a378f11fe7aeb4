#include "platform/navigation.h"

#include <gtest/gtest.h>

namespace halvo::platform {
namespace {

TEST(Navigation, KeepsTheConsoleOnItsOwnOrigin) {
    using enum NavigationAction;
    struct Case {
        std::string_view uri;
        NavigationRequest request;
        bool newWindow;
        NavigationAction action;
        std::string_view reason;
    };
    const auto link = NavigationRequest::UserLink;
    const auto other = NavigationRequest::Other;
    const Case cases[] = {
        {"halvo://app/?desktop=1", other, false, Stay, ""},
        {"halvo://app/#/chat", link, false, Stay, ""},
        {"halvo://app", other, false, Stay, ""},
        {"halvo://app/#/ops", link, true, Refuse, "refused a second window of the console"},
        {"https://docs.example.lan/runbooks/nginx", link, true, OpenInBrowser, ""},
        {"HTTP://10.0.0.5:8080/", link, false, OpenInBrowser, ""},
        {"https://user:secret@evil.example/path?token=abc", other, false, Refuse,
         "refused a navigation away from the console to https://evil.example"},
        {"http://evil.example/", other, true, Refuse,
         "refused a navigation away from the console to http://evil.example"},
        {"halvo://app.evil.example/", other, false, Refuse, "refused to open an address of scheme halvo"},
        {"halvo://other/", link, false, Refuse, "refused to open an address of scheme halvo"},
        {"javascript:alert(1)", link, false, Refuse, "refused to open an address of scheme javascript"},
        {"file:///etc/passwd", link, true, Refuse, "refused to open an address of scheme file"},
        {"mailto:ops@example.lan", link, true, Refuse, "refused to open an address of scheme mailto"},
        {"data:text/html,hi", other, false, Refuse, "refused to open an address of scheme data"},
        {"about:blank", other, false, Refuse, "refused to open an address of scheme about"},
        {"", other, false, Refuse, "refused to open an address of scheme (none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        auto verdict = judgeNavigation(c.uri, c.request, c.newWindow);
        EXPECT_EQ(verdict.action, c.action);
        EXPECT_EQ(verdict.reason, c.reason);
    }
}

}  // namespace
}  // namespace halvo::platform
