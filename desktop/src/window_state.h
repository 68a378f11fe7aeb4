#pragma once

#include <filesystem>
#include <optional>

namespace halvo {

struct windowState {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

std::filesystem::path windowStatePath();
// Nothing when the file is missing, not JSON, or smaller than 200 by 200.
std::optional<windowState> loadWindowState();
// Failures are ignored: the geometry is then simply not saved.
void saveWindowState(const windowState& state);

}  // namespace halvo
