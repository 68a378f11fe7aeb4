/*
 * Picks a content type from a path's last extension by searching a fixed table, with a generic
 * binary type as the answer when nothing matches.
 */
#include "halvo/mime.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace halvo {

std::string_view mimeTypeFor(std::string_view path) {
    // The size is written out, so an added row needs a larger number. Suffixes must be lower case
    // to match the lowered extension.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    constexpr std::string_view kUnknown = "application/octet-stream";
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "dir.d/noext" has its dot at 3 and its
    // slash at 5, so it has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return kUnknown;
    std::string extension(path.substr(dot));
    // The cast to unsigned char matters because tolower is undefined for negative char values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const auto& [suffix, type] : kTypes)
        if (suffix == extension) return type;
    return kUnknown;
}

}  // namespace halvo
