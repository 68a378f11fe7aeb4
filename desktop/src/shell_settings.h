#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "halvo/error.h"

namespace halvo {

// What the operator can switch in the console's Settings view for the shell itself.
struct ShellSettings {
    bool notifications = true;
    bool checkForUpdates = true;
};

nlohmann::json toJson(const ShellSettings& settings);

// settings.json beside window.json (.config/halvo under the home directory).
std::filesystem::path shellSettingsPath();

// The settings file, read once and then kept in memory; every change replaces the
// file whole. A missing or broken file reads as the defaults.
class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path file);

    ShellSettings get();
    // Applies the keys present in `changes` ("notifications", "checkForUpdates", each a
    // boolean; any other key or type is refused, nothing changed) and writes the file.
    Result<ShellSettings> update(const nlohmann::json& changes);

private:
    std::filesystem::path file_;
    std::mutex mu_;
    ShellSettings settings_;
};

}  // namespace halvo
