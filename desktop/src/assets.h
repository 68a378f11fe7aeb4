#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "halvo/error.h"

namespace halvo {

// One file of the asset tree compiled into the executable.
struct EmbeddedFile {
    std::string_view path;  // "frontend/dist/assets/index-abc.js"
    std::string_view bytes;
};

// The tree generated from frontend/dist at build time (only the shell executable links it).
std::span<const EmbeddedFile> embeddedFiles();

struct Asset {
    std::string_view mimeType;
    std::string_view bytes;
};

// A sub-folder of an embedded tree, looked up by URL path ("/" is index.html).
class AssetTree {
public:
    // Fails when no file lies under the folder.
    static Result<AssetTree> open(std::span<const EmbeddedFile> files, std::string_view folder);

    // Nothing for an unknown path, a folder, or a path that tries to climb out.
    std::optional<Asset> find(std::string_view urlPath) const;

private:
    AssetTree(std::span<const EmbeddedFile> files, std::string prefix) : files_(files), prefix_(std::move(prefix)) {}

    std::span<const EmbeddedFile> files_;
    std::string prefix_;  // the folder with a trailing slash
};

// The menu-bar item's built-in image: a 64 by 64 opaque RGBA PNG.
std::string_view iconPng();

}  // namespace halvo
