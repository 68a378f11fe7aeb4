#pragma once

#include <filesystem>
#include <optional>

namespace halvo {

// $HOME, else the user database's entry; nothing when neither names a folder.
std::optional<std::filesystem::path> homeDirectory();

}  // namespace halvo
