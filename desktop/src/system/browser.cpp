#include "browser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "process.h"

namespace halvo::sys {
namespace {

bool isWebAddress(const std::string& url) {
    std::string head = url.substr(0, 8);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    return head.starts_with("http://") || head.starts_with("https://");
}

}  // namespace

std::vector<std::string> browserCommand(const std::string& url) {
    const char* replacement = std::getenv("HALVO_BROWSER");
    if (replacement && *replacement) return {replacement, url};
    return {std::string(nativeBrowserOpener()), url};
}

Status openBrowser(const std::string& url) {
    // The address comes from a server; a file: or custom-scheme address would
    // make the opener start a local program instead of showing a page.
    if (!isWebAddress(url)) return fail(ErrorCode::InvalidInput, "not a web address, not opened");
    // The opener may live as long as the browser it starts, so nobody waits for it.
    std::thread([argv = browserCommand(url)] { (void)runProcess(argv); }).detach();
    return {};
}

}  // namespace halvo::sys
