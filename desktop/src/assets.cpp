/*
 * Serves files compiled into the executable by URL path, limited to one folder. open builds the
 * folder prefix and requires a file beneath it; find joins that prefix to the cleaned path and
 * compares whole names. The bytes handed out are views of the embedded data, not copies.
 */
#include "assets.h"

#include <algorithm>
#include <utility>

#include "halvo/mime.h"

namespace halvo {

Result<AssetTree> AssetTree::open(std::span<const EmbeddedFile> files, std::string_view folder) {
    std::string prefix(folder);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    if (prefix.empty()) return fail("open : invalid folder name");
    // The slash keeps "frontend/dist" from also matching "frontend/dist-old/a.js".
    prefix += '/';
    bool any =
        std::any_of(files.begin(), files.end(), [&](const EmbeddedFile& f) { return f.path.starts_with(prefix); });
    if (!any) return fail(ErrorCode::NotFound, "open " + prefix.substr(0, prefix.size() - 1) + ": file does not exist");
    return AssetTree(files, std::move(prefix));
}

std::optional<Asset> AssetTree::find(std::string_view urlPath) const {
    std::string_view path = urlPath;
    // Cut before the checks below, so dots in a query such as "/a.js?v=1..2" do not refuse the
    // file.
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

}  // namespace halvo
