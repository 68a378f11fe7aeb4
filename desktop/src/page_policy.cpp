/*
 * Builds the Content-Security-Policy text for a host document: it hashes the body of the
 * document's inline scripts and adds the hashes to the script-src list of an otherwise fixed
 * policy.
 */
#include "page_policy.h"

#include "halvo/crypto.h"
#include "halvo/encoding.h"

namespace halvo {
namespace {

// 'sha256-…' for every <script> element without a src in the document.
std::string inlineScriptHashes(std::string_view document) {
    std::string hashes;
    for (size_t at = document.find("<script"); at != std::string_view::npos; at = document.find("<script", at)) {
        size_t tagEnd = document.find('>', at);
        if (tagEnd == std::string_view::npos) break;
        size_t close = document.find("</script>", tagEnd);
        if (close == std::string_view::npos) break;
        std::string_view tag = document.substr(at, tagEnd - at);
        if (tag.find(" src=") == std::string_view::npos) {
            // The hash must cover the exact bytes between the tags, whitespace included, because
            // the browser hashes the same text and blocks a script that differs.
            std::string_view body = document.substr(tagEnd + 1, close - tagEnd - 1);
            // The leading space lets the result follow 'self' directly; without inline scripts it
            // stays empty and the policy still parses.
            hashes += " 'sha256-" + base64Encode(sha256(body)) + "'";
        }
        at = close;
    }
    return hashes;
}

}  // namespace

std::string contentSecurityPolicy(std::string_view hostDocument) {
    return "default-src 'none'; script-src 'self'" + inlineScriptHashes(hostDocument) +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
           "connect-src 'self' http: https:; manifest-src 'self'; frame-src 'none'; child-src 'none'; "
           "worker-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace halvo
