#include "assets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace halvo {

Result<AssetTree> AssetTree::open(std::span<const EmbeddedFile> files, std::string_view folder) {
    std::string prefix(folder);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    if (prefix.empty()) return fail("open : invalid folder name");
    prefix += '/';
    bool any = std::any_of(files.begin(), files.end(), [&](const EmbeddedFile& f) { return f.path.starts_with(prefix); });
    if (!any) return fail("open " + prefix.substr(0, prefix.size() - 1) + ": file does not exist");
    return AssetTree(files, std::move(prefix));
}

std::optional<Asset> AssetTree::find(std::string_view urlPath) const {
    std::string_view path = urlPath;
    if (auto query = path.find_first_of("?#"); query != std::string_view::npos) path = path.substr(0, query);
    while (path.starts_with('/')) path.remove_prefix(1);
    if (path.empty()) path = "index.html";
    // Segments like ".." never name an embedded file; refusing them keeps lookups literal.
    if (path.find("..") != std::string_view::npos || path.find("//") != std::string_view::npos) return std::nullopt;
    std::string full = prefix_ + std::string(path);
    for (const auto& file : files_) {
        if (file.path == full) return Asset{mimeTypeFor(file.path), file.bytes};
    }
    return std::nullopt;
}

std::string_view mimeTypeFor(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types = {{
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
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [suffix, type] : types) {
        if (suffix == ext) return type;
    }
    return "application/octet-stream";
}

}  // namespace halvo
