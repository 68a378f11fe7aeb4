#pragma once

#include <filesystem>
#include <optional>

namespace halvo {

struct WindowState {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// window.json in .config/halvo under the user's home directory.
std::filesystem::path windowStatePath();

// Nothing when the file is missing, not JSON, or smaller than 200 by 200.
std::optional<WindowState> loadWindowState();
std::optional<WindowState> loadWindowStateFrom(const std::filesystem::path& file);

// Failures are ignored: the geometry is then simply not saved. A closed window
// is saved as four zeros, which the next load rejects.
void saveWindowState(const WindowState& state);
void saveWindowStateTo(const WindowState& state, const std::filesystem::path& file);

}  // namespace halvo
