/*
 * Builds the small HTML pages of a browser sign-in and the address the browser returns to. A
 * requested address is first checked against the allowed origins, then given the token, and may
 * then be wrapped in a page that forwards to it. The functions share no state, so order matters
 * only in that chain: withToken and redirectPage check nothing themselves.
 */
#include "pages.h"

#include "halvo/encoding.h"

namespace halvo {
namespace {

constexpr std::string_view kPageStyle =
    "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
    "background:#0a0a0a;color:#e0e0e0;font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",system-ui,sans-serif}"
    ".card{background:#1a1a1a;border:1px solid #2a2a2a;border-radius:12px;padding:32px;max-width:400px;"
    "text-align:center}"
    "h1{font-size:18px;margin:0 0 8px}"
    "p{font-size:14px;color:#22c55e;margin:0}"
    "p.off{color:#e0e0e0}";

// The arguments go into the HTML as they are, so callers must escape text that comes from outside.
std::string page(const std::string& head, std::string_view heading, std::string_view line,
                 std::string_view lineClass = "") {
    std::string paragraph = lineClass.empty() ? "<p>" : "<p class=\"" + std::string(lineClass) + "\">";
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Halvo</title>" + head + "<style>" +
           std::string(kPageStyle) + "</style></head><body><div class=\"card\"><h1>" + std::string(heading) + "</h1>" +
           paragraph + std::string(line) + "</p></div></body></html>\n";
}

// Browsers drop tabs and line breaks from addresses and read "\" as "/", so
// "/\evil" or "/<tab>/evil" would leave the origin like "//evil" does.
bool staysOnThisOrigin(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (path.size() > 1 && (path[1] == '/' || path[1] == '\\')) return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool onPageOrigin(const std::string& address, const std::string& origin) {
    if (!address.starts_with(origin)) return false;
    if (address.size() == origin.size()) return true;
    char next = address[origin.size()];
    if (next != '/' && next != '?' && next != '#') return false;
    for (unsigned char c : address)
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
    return true;
}

}  // namespace

// An empty address passes neither check, as long as the origin is not empty, and gives the
// default.
std::string returnAddressFor(const std::string& ret, const std::string& pageOrigin) {
    if (staysOnThisOrigin(ret) || onPageOrigin(ret, pageOrigin)) return ret;
    return std::string(kDefaultReturnAddress);
}

std::string withToken(const std::string& address, const std::string& token) {
    auto hash = address.find('#');
    // The query is looked for in this part only, since a "?" after "#" belongs to the fragment.
    // With token "abc", "/?desktop=1#/ops" becomes "/?desktop=1&token=abc#/ops".
    std::string base = address.substr(0, hash);
    std::string fragment = hash == std::string::npos ? "" : address.substr(hash);
    // Without a query part, "&token=" would turn into part of the path and the page would never see it.
    char joiner = base.find('?') == std::string::npos ? '?' : '&';
    return base + joiner + "token=" + queryEscape(token) + fragment;
}

std::string redirectPage(const std::string& address) {
    // Escaped because a quote in the address would otherwise end the content attribute.
    return page("<meta http-equiv=\"refresh\" content=\"0;url=" + htmlEscape(address) + "\">", "Connected",
                "Redirecting back to Halvo…");
}

std::string successPage() { return page("", "Connected", "You can close this window and return to Halvo."); }

// The "off" class replaces the green of a success line with the neutral text colour.
std::string notStartedPage(const std::string& why) { return page("", "Not signed in", htmlEscape(why), "off"); }

}  // namespace halvo
