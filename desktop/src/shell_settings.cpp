#include "shell_settings.h"

#include <fstream>
#include <iterator>

#include "halvo/files.h"
#include "halvo/json_fields.h"
#include "halvo/json_text.h"
#include "window_state.h"

namespace halvo {
namespace {

constexpr std::pair<const char*, bool ShellSettings::*> kFields[] = {
    {"notifications", &ShellSettings::notifications},
    {"checkForUpdates", &ShellSettings::checkForUpdates},
};

ShellSettings read(const std::filesystem::path& file) {
    ShellSettings settings;
    std::ifstream in(file, std::ios::binary);
    if (!in) return settings;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return settings;
    // A key of the wrong type keeps its default; the others are still read.
    for (auto [key, field] : kFields)
        if (auto value = json.find(key); value != json.end() && value->is_boolean())
            settings.*field = value->get<bool>();
    return settings;
}

// In the fields' order, as the file keeps them.
nlohmann::ordered_json ordered(const ShellSettings& settings) {
    nlohmann::ordered_json json;
    for (auto [key, field] : kFields) json[key] = settings.*field;
    return json;
}

}  // namespace

nlohmann::json toJson(const ShellSettings& settings) { return nlohmann::json(ordered(settings)); }

std::filesystem::path shellSettingsPath() {
    auto window = windowStatePath();
    return window.empty() ? window : window.parent_path() / "settings.json";
}

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)), settings_(read(file_)) {}

ShellSettings SettingsStore::get() {
    std::lock_guard lock(mu_);
    return settings_;
}

Result<ShellSettings> SettingsStore::update(const nlohmann::json& changes) {
    if (!changes.is_object()) return fail(ErrorCode::InvalidInput, "settings must be an object");
    std::lock_guard lock(mu_);
    ShellSettings next = settings_;
    for (const auto& [key, value] : changes.items()) {
        auto field = std::find_if(std::begin(kFields), std::end(kFields), [&](auto f) { return key == f.first; });
        if (field == std::end(kFields)) return fail(ErrorCode::InvalidInput, "no setting named " + key);
        if (!value.is_boolean()) return fail(ErrorCode::InvalidInput, key + " must be true or false");
        next.*(field->second) = value.get<bool>();
    }
    if (file_.empty()) return fail(ErrorCode::NotFound, "no home folder to keep the settings in");
    if (auto folder = makeFolders(file_.parent_path(), 0755); !folder) return propagate(folder);
    if (auto written = writeFileReplacing(file_, jsonText(ordered(next)) + "\n", 0644); !written)
        return propagate(written);
    settings_ = next;
    return next;
}

}  // namespace halvo
