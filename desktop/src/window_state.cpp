#include "window_state.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "halvo/files.h"
#include "halvo/json_fields.h"
#include "home.h"

namespace halvo {

std::filesystem::path windowStatePath() {
    // Without a home there is no place for the file; never fall back to the working folder.
    auto home = homeDirectory();
    return home ? *home / ".config" / "halvo" / "window.json" : std::filesystem::path{};
}

std::optional<WindowState> loadWindowState() { return loadWindowStateFrom(windowStatePath()); }

std::optional<WindowState> loadWindowStateFrom(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;

    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !(json.is_object() || json.is_null())) return std::nullopt;
    // A missing or null key stays 0; a value that is no int spoils the whole file.
    auto x = readInteger<int>(json, "x");
    auto y = readInteger<int>(json, "y");
    auto width = readInteger<int>(json, "width");
    auto height = readInteger<int>(json, "height");
    if (!x || !y || !width || !height) return std::nullopt;
    // The position is kept as stored: a negative x is a screen left of the main one.
    if (*width <= 199 || *height <= 199) return std::nullopt;
    return WindowState{*x, *y, *width, *height};
}

void saveWindowState(const WindowState& state) { saveWindowStateTo(state, windowStatePath()); }

void saveWindowStateTo(const WindowState& state, const std::filesystem::path& file) {
    if (file.empty()) return;
    nlohmann::ordered_json json = {{"x", state.x}, {"y", state.y}, {"width", state.width}, {"height", state.height}};
    if (!makeFolders(file.parent_path(), 0755)) return;
    (void)writeFileReplacing(file, json.dump(), 0644);
}

}  // namespace halvo
