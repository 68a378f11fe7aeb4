#pragma once

// Where the window may go. The console stays on its own origin: a link the operator follows out of
// it opens in the system browser, and every other navigation away is refused. No GTK here, so the
// rule is tested without a display.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "desktop.h"

namespace halvo::platform {

enum class NavigationRequest {
    UserLink,  // the operator clicked a link (in place or for a new window)
    Other,     // script, form, redirect, reload, back and forward, a driver's navigation
};

enum class NavigationAction { Stay, OpenInBrowser, Refuse };

struct NavigationVerdict {
    NavigationAction action;
    // For a refusal: what to log. It names the scheme and, for web addresses, the host only, since
    // paths and queries can carry tokens.
    std::string reason;
};

namespace detail {

inline std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

inline bool isOwnOrigin(std::string_view uri) {
    std::string origin = std::string(kOriginScheme) + "://" + std::string(kOriginHost);
    if (!uri.starts_with(origin)) return false;
    std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

inline std::string hostOf(std::string_view uri) {
    auto start = uri.find("://");
    if (start == std::string_view::npos) return {};
    std::string_view authority = uri.substr(start + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    return std::string(authority);
}

}  // namespace detail

// `newWindow`: the request is for a window of its own (a target=_blank link, window.open); the
// shell has one window, so its own origin is never opened in a second one.
inline NavigationVerdict judgeNavigation(std::string_view uri, NavigationRequest request, bool newWindow) {
    if (detail::isOwnOrigin(uri)) {
        if (!newWindow) return {NavigationAction::Stay, {}};
        return {NavigationAction::Refuse, "refused a second window of the console"};
    }
    auto colon = uri.find(':');
    std::string scheme = colon == std::string_view::npos ? std::string{} : detail::lowered(uri.substr(0, colon));
    bool web = scheme == "http" || scheme == "https";
    if (web && request == NavigationRequest::UserLink) return {NavigationAction::OpenInBrowser, {}};
    if (web)
        return {NavigationAction::Refuse,
                "refused a navigation away from the console to " + scheme + "://" + detail::hostOf(uri)};
    return {NavigationAction::Refuse,
            "refused to open an address of scheme " + (scheme.empty() ? std::string("(none)") : scheme)};
}

}  // namespace halvo::platform
